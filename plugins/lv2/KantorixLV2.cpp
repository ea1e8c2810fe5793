// The LV2 plug-in: one KantorixAU unit per instance, driven through AUHost. instantiate opens
// the component the bundle ships beside it at the host's rate and block limit, activate and
// deactivate initialise (and reset) and uninitialise it, run renders the host's buffers
// through it in slices. Control ports carry the nine parameters; a changed one is handed to
// the host's worker thread, which sets it on the unit with notification, so that the editor's
// controls follow (without a worker it waits for deactivate: run never takes the unit's
// parameter lock).
#include "KantorixLV2.h"

#include <AUHost/AUHost.h>

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace kantorix_lv2 {
namespace {

// Slices of at most this many frames when the host announces no limit or a larger one.
constexpr uint32_t kDefaultSlice = 4096;

// A changed control, on its way from run() to the worker: the parameters whose bit is set in
// `changed` are set on the unit; those in `echoed` (the UI's own writes, which the unit has
// or has moved on from) are only traced.
struct ControlChange {
  uint32_t changed = 0;
  uint32_t echoed = 0;
  float values[kKantorixNumberOfParameters] = {};
};

struct Plugin {
  InstanceLink link;  // first, for the UI
  auhost::Unit unit;
  std::unique_ptr<auhost::Renderer> renderer;
  uint32_t channels = 1;
  uint32_t slice = kDefaultSlice;
  double rate = 0;

  LV2_Log_Logger logger{};
  LV2_Worker_Schedule* schedule = nullptr;

  // Ports. [render thread] after connect_port.
  const float* controls[kKantorixNumberOfParameters] = {};
  float* latency = nullptr;
  const float* inputs[kMaxChannels] = {};
  float* outputs[kMaxChannels] = {};

  // [render thread] The control values last handed on; NaN: never (the first run hands on all).
  float passed[kKantorixNumberOfParameters];
  // Changes not handed on yet: the worker's queue had no room (sent with the next run), or
  // the host has no worker (applied in deactivate).
  uint32_t unsent = 0;
  bool active = false;  // set by activate/deactivate, read by run: the host never overlaps them
  // Counted on the render thread, reported in deactivate. Relaxed: only reported.
  std::atomic<uint32_t> renderFailures{0};

  enum class Level { error, warning, trace };
  // Through the host's log when it has one; errors and warnings go to stderr otherwise.
  void log(Level level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void applyAll();
  void apply(const ControlChange& change);
  void passControls() KX_NONBLOCKING;
};

// A number in a log line as "%g" writes it in the "C" locale: a GTK or Qt host has set the
// user's locale, whose decimal comma would turn "442.5" into "442,5".
struct LogNumber {
  explicit LogNumber(double value) {
    auto end = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 6).ptr;
    *end = '\0';
  }
  char text[32];
};

void Plugin::log(Level level, const char* format, ...) const {
  if (!logger.log && level == Level::trace) return;
  char line[1024];  // room for two paths in a refusal
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const LV2_URID type = level == Level::error     ? logger.Error
                        : level == Level::warning ? logger.Warning
                                                  : logger.Trace;
  if (logger.log)
    logger.log->printf(logger.log->handle, type, "Kantorix: %s\n", line);
  else
    std::fprintf(stderr, "Kantorix: %s\n", line);
}

// [worker or main thread] Sets the parameters of `change` on the unit and tells its
// listeners (the editor's controls).
void Plugin::apply(const ControlChange& change) {
  for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
    if (change.changed & (1u << id)) {
      const OSStatus status = unit.setParameterNotifying(id, change.values[id]);
      if (status != noErr) {
        log(Level::warning, "the unit refused %s = %s (status %d)", kKantorixParameterTable[id].name,
            LogNumber(change.values[id]).text, static_cast<int>(status));
        continue;
      }
    } else if (!(change.echoed & (1u << id))) {
      continue;
    }
    log(Level::trace, "port %s = %s: %s is %s in the unit", kKantorixParameterTable[id].symbol,
        LogNumber(change.values[id]).text, kKantorixParameterTable[id].name,
        LogNumber(unit.parameter(id)).text);
  }
}

// [main thread] The values of every connected control port, as activate finds them.
void Plugin::applyAll() {
  ControlChange change;
  for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
    if (!controls[id] || !std::isfinite(*controls[id])) continue;
    change.changed |= 1u << id;
    change.values[id] = passed[id] = *controls[id];
  }
  apply(change);
}

void Plugin::passControls() KX_NONBLOCKING {
  ControlChange change;
  change.changed = unsent;
  for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
    if (!controls[id]) continue;
    const float v = *controls[id];
    change.values[id] = v;
    // NaN and infinities are not values of any parameter; they are left out.
    if (v == passed[id] || !std::isfinite(v)) continue;
    passed[id] = v;
    // The UI's own write, back through the host: the unit has it or a newer value already.
    if (link.uiWritten[id].exchange(NAN, std::memory_order_relaxed) == v)
      change.echoed |= 1u << id;
    else
      change.changed |= 1u << id;
  }
  if (!change.changed && !(change.echoed && logger.log)) return;
  if (schedule) {
    const LV2_Worker_Status s = schedule->schedule_work(schedule->handle, sizeof change, &change);
    unsent = s == LV2_WORKER_SUCCESS ? 0 : change.changed;
    return;
  }
  // A host without a worker thread: the unit's parameter call takes a lock, so the change
  // waits for deactivate or the next activate (and reaches an open editor through the UI's
  // port events meanwhile).
  unsent = change.changed;
}

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i];
  return nullptr;
}

// The host's largest block, from its options (buf-size), or 0 when it does not say.
uint32_t announcedMaximum(const LV2_Feature* const* features, LV2_URID_Map* map) {
  const LV2_Feature* f = findFeature(features, LV2_OPTIONS__options);
  if (!f || !map) return 0;
  const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID atomInt = map->map(map->handle, "http://lv2plug.in/ns/ext/atom#Int");
  for (auto* o = static_cast<const LV2_Options_Option*>(f->data); o && o->key; ++o)
    if (o->key == maxBlock && o->type == atomInt && o->size == sizeof(int32_t) && o->value) {
      const int32_t v = *static_cast<const int32_t*>(o->value);
      return v > 0 ? static_cast<uint32_t>(v) : 0;
    }
  return 0;
}

std::string directoryOf(const char* bundlePath) {
  char resolved[PATH_MAX];
  std::string dir = bundlePath && realpath(bundlePath, resolved) ? resolved : (bundlePath ? bundlePath : "");
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string findComponent(const std::string& bundleDir) {
  for (const char* place : kComponentPlaces) {
    const std::string path = bundleDir + place;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  }
  return {};
}

// The places findComponent looks in, made plain, for a message.
std::string componentPlaces(const std::string& bundleDir) {
  std::string list;
  for (const char* place : kComponentPlaces)
    list +=
        (list.empty() ? "" : " or ") + std::filesystem::path(bundleDir + place).lexically_normal().string();
  return list;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
  const Variant* variant = nullptr;
  for (const Variant& v : kVariants)
    if (std::string(descriptor->URI) == std::string(kPluginURIBase) + v.suffix) variant = &v;
  if (!variant) return nullptr;

  auto plugin = std::make_unique<Plugin>();
  std::fill(std::begin(plugin->passed), std::end(plugin->passed), NAN);
  auto* map = findFeature(features, LV2_URID__map)
                  ? static_cast<LV2_URID_Map*>(findFeature(features, LV2_URID__map)->data)
                  : nullptr;
  if (auto* f = findFeature(features, LV2_LOG__log); f && map)
    lv2_log_logger_init(&plugin->logger, map, static_cast<LV2_Log_Log*>(f->data));
  if (auto* f = findFeature(features, LV2_WORKER__schedule))
    plugin->schedule = static_cast<LV2_Worker_Schedule*>(f->data);
  plugin->channels = variant->channels;
  plugin->rate = rate;
  const uint32_t announced = announcedMaximum(features, map);
  plugin->slice = announced > 0 ? std::min(announced, kDefaultSlice) : kDefaultSlice;

  const std::string bundleDir = directoryOf(bundlePath);
  const std::string componentPath = findComponent(bundleDir);
  if (componentPath.empty()) {
    plugin->log(Plugin::Level::error,
                "no KantorixAU.component at %s, where the bundle '%s' looks for it (it is installed with "
                "the bundle: link an installed bundle into ~/.lv2 rather than copy it)",
                componentPlaces(bundleDir).c_str(), bundleDir.c_str());
    return nullptr;
  }
  auhost::ComponentInfo component;
  if (std::string problem = auhost::openBundle(componentPath, kAudioUnitType_Effect, &component);
      !problem.empty()) {
    plugin->log(Plugin::Level::error, "unknown component: %s", problem.c_str());
    return nullptr;
  }
  if (OSStatus s = plugin->unit.open(component.component); s != noErr) {
    plugin->log(Plugin::Level::error, "the unit cannot be opened (status %d)", static_cast<int>(s));
    return nullptr;
  }
  if (OSStatus s = plugin->unit.setFloatFormat({rate, plugin->channels, false}); s != noErr) {
    plugin->log(Plugin::Level::error, "the unit refuses a sample rate of %s Hz with %u channel%s (status %d)",
                LogNumber(rate).text, plugin->channels, plugin->channels == 1 ? "" : "s",
                static_cast<int>(s));
    return nullptr;
  }
  if (OSStatus s = plugin->unit.setMaximumFrames(plugin->slice); s != noErr) {
    plugin->log(Plugin::Level::error, "the unit refuses blocks of %u frames (status %d)", plugin->slice,
                static_cast<int>(s));
    return nullptr;
  }
  plugin->renderer = std::make_unique<auhost::Renderer>(
      plugin->unit.get(), auhost::RenderLayout{plugin->channels, false, plugin->slice, false});
  if (OSStatus s = plugin->renderer->attach(); s != noErr) {
    plugin->log(Plugin::Level::error, "the unit takes no input callback (status %d)", static_cast<int>(s));
    return nullptr;
  }
  plugin->link.unit = plugin->unit.get();
  plugin->link.channels = plugin->channels;
  return plugin.release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  auto* p = static_cast<Plugin*>(handle);
  if (port < kKantorixNumberOfParameters)
    p->controls[port] = static_cast<const float*>(data);
  else if (port == kLatencyPort)
    p->latency = static_cast<float*>(data);
  else if (port >= kFirstAudioPort && port < kFirstAudioPort + p->channels)
    p->inputs[port - kFirstAudioPort] = static_cast<const float*>(data);
  else if (port >= kFirstAudioPort + p->channels && port < portCount(p->channels))
    p->outputs[port - kFirstAudioPort - p->channels] = static_cast<float*>(data);
}

void activate(LV2_Handle handle) {
  auto* p = static_cast<Plugin*>(handle);
  p->applyAll();
  OSStatus s = p->unit.initialize();
  if (s == noErr) s = p->unit.reset();
  p->active = s == noErr;
  if (!p->active)
    p->log(Plugin::Level::error, "the unit cannot be initialised (status %d); passing audio through",
           static_cast<int>(s));
}

void run(LV2_Handle handle, uint32_t frames) KX_NONBLOCKING {
  auto* p = static_cast<Plugin*>(handle);
  if (p->latency) *p->latency = 0;
  p->passControls();
  for (uint32_t c = 0; c < p->channels; ++c)
    if (!p->inputs[c] || !p->outputs[c]) return;
  // Blocks longer than the unit's limit are rendered in slices, in order.
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(frames - done, p->slice);
    const float* in[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    for (uint32_t c = 0; c < p->channels; ++c) {
      in[c] = p->inputs[c] + done;
      out[c] = p->outputs[c] + done;
    }
    const OSStatus s = p->active ? p->renderer->render(n, in, out) : kAudioUnitErr_Uninitialized;
    if (s != noErr) {
      // The effect's output is its input: a failed slice passes through unchanged.
      for (uint32_t c = 0; c < p->channels; ++c)
        if (out[c] != in[c]) std::memmove(out[c], in[c], n * sizeof(float));
      p->renderFailures.fetch_add(1, std::memory_order_relaxed);
    }
    done += n;
  }
}

void deactivate(LV2_Handle handle) {
  auto* p = static_cast<Plugin*>(handle);
  if (!p->schedule && p->unsent) p->applyAll();
  p->unsent = 0;
  if (const uint32_t failures = p->renderFailures.exchange(0, std::memory_order_relaxed))
    p->log(Plugin::Level::warning, "%u slices were passed through unrendered", failures);
  p->unit.uninitialize();
  p->active = false;
}

void cleanup(LV2_Handle handle) {
  auto* p = static_cast<Plugin*>(handle);
  p->renderer.reset();
  p->unit.close();
  delete p;
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function, LV2_Worker_Respond_Handle,
                       uint32_t size, const void* data) {
  if (size != sizeof(ControlChange) || !data) return LV2_WORKER_ERR_UNKNOWN;
  ControlChange change;
  std::memcpy(&change, data, sizeof change);
  static_cast<Plugin*>(handle)->apply(change);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status workResponse(LV2_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; }

const void* extensionData(const char* uri) {
  static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  return nullptr;
}

std::string variantURI(const Variant& v) { return std::string(kPluginURIBase) + v.suffix; }

}  // namespace
}  // namespace kantorix_lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  using namespace kantorix_lv2;
  static const std::string uris[] = {variantURI(kVariants[0]), variantURI(kVariants[1])};
  static const LV2_Descriptor descriptors[] = {
      {uris[0].c_str(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
      {uris[1].c_str(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData},
  };
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}
