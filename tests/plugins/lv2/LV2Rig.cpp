/*
 * Loads the plug-in's shared object, picks the descriptor for the wanted variant and instantiates
 * it with host features that call back into the rig. Log lines and scheduled work land in the
 * rig's own members, where a test reads or delivers them. A failed load or lookup leaves a log
 * line and no instance, so a test has to check instantiated() before it connects, activates or
 * runs. Work queued during run() reaches the plug-in only when the test calls deliverWork().
 */
#include "LV2Rig.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

LV2Rig::LV2Rig(const std::string& variant, const Setup& setup) : maxBlock_(setup.maxBlockLength) {
  // RTLD_NOW resolves the functions at load time, so a missing one fails here and is logged rather
  // than ending a later run().
  library_ = dlopen((std::string(KANTORIX_LV2_BUNDLE_DIR) + "/" + kantorix_lv2::kPluginBinary).c_str(),
                    RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    log_.push_back(std::string("dlopen: ") + dlerror());
    return;
  }
  auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library_, "lv2_descriptor"));
  const std::string uri = std::string(kantorix_lv2::kPluginURIBase) + variant;
  // The descriptor list ends at the first null. A library without the entry point skips the loop
  // and ends in the same message as an unknown variant.
  for (uint32_t i = 0; entry && entry(i); ++i)
    if (uri == entry(i)->URI) descriptor_ = entry(i);
  if (!descriptor_) {
    log_.push_back("no descriptor for " + uri);
    return;
  }
  // Each feature carries this rig as its handle, and the plug-in receives pointers to members, so
  // the rig must not be copied or moved.
  map_ = {this, &LV2Rig::map};
  logFeature_ = {this, &LV2Rig::logPrintf, &LV2Rig::logVprintf};
  schedule_ = {this, &LV2Rig::scheduleWork};
  size_t n = 0;
  features_[n++] = {LV2_URID__map, &map_};
  features_[n++] = {LV2_LOG__log, &logFeature_};
  if (setup.worker) features_[n++] = {LV2_WORKER__schedule, &schedule_};
  if (maxBlock_ > 0) {
    // The option holds a pointer to maxBlock_, which is why the limit is a member and not a local.
    // The zeroed second entry ends the list.
    options_[0] = {LV2_OPTIONS_INSTANCE,
                   0,
                   map(this, "http://lv2plug.in/ns/ext/buf-size#maxBlockLength"),
                   sizeof(int32_t),
                   map(this, "http://lv2plug.in/ns/ext/atom#Int"),
                   &maxBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    features_[n++] = {LV2_OPTIONS__options, options_.data()};
  }
  for (size_t i = 0; i < n; ++i) featureList_[i] = &features_[i];
  featureList_[n] = nullptr;
  // LV2 hands over the bundle path with its trailing slash.
  const std::string bundle = setup.bundle + "/";
  handle_ = descriptor_->instantiate(descriptor_, setup.rate, bundle.c_str(), featureList_.data());
}

LV2Rig::~LV2Rig() {
  if (handle_) descriptor_->cleanup(handle_);
  // The plug-in's libraries stay loaded: the component's code is loaded once per process.
}

std::string LV2Rig::logText() const {
  std::string all;
  for (const auto& line : log_) all += line;
  return all;
}

int LV2Rig::deliverWork() {
  auto* worker = static_cast<const LV2_Worker_Interface*>(descriptor_->extension_data(LV2_WORKER__interface));
  const size_t count = workCount_;
  // The respond function is null, so work() has to do without sending replies.
  for (size_t i = 0; i < count && worker; ++i)
    worker->work(handle_, nullptr, nullptr, work_[i].size, work_[i].bytes.data());
  workCount_ = 0;
  return static_cast<int>(count);
}

AudioUnit LV2Rig::unit() const {
  const auto* link = static_cast<const kantorix_lv2::InstanceLink*>(handle_);
  // The handle is opaque, so the magic number is compared before the unit is read from it.
  return link && link->magic == kantorix_lv2::kInstanceMagic ? link->unit : nullptr;
}

LV2_URID LV2Rig::map(LV2_URID_Map_Handle self, const char* uri) {
  auto& uris = static_cast<LV2Rig*>(self)->uris_;
  // The id is the index plus one, because 0 is no valid URID. With a block limit, maxBlockLength
  // gets 1 and atom Int gets 2, and asking again returns the same number.
  for (size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.emplace_back(uri);
  return static_cast<LV2_URID>(uris.size());
}

int LV2Rig::logPrintf(LV2_Log_Handle self, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = logVprintf(self, type, format, args);
  va_end(args);
  return n;
}

int LV2Rig::logVprintf(LV2_Log_Handle self, LV2_URID, const char* format, va_list args) {
  char line[1024];
  // A line over 1023 characters is cut, while n is still its full length.
  const int n = std::vsnprintf(line, sizeof line, format, args);
  static_cast<LV2Rig*>(self)->log_.emplace_back(line);
  return n;
}

LV2_Worker_Status LV2Rig::scheduleWork(LV2_Worker_Schedule_Handle self, uint32_t size, const void* data) {
  auto* rig = static_cast<LV2Rig*>(self);
  // A full queue (64 messages) or data over 256 bytes is turned down before anything is stored.
  if (rig->workCount_ == rig->work_.size() || size > rig->work_[0].bytes.size())
    return LV2_WORKER_ERR_NO_SPACE;
  Work& w = rig->work_[rig->workCount_++];
  w.size = size;
  std::memcpy(w.bytes.data(), data, size);
  return LV2_WORKER_SUCCESS;
}

std::vector<float> testSignal(size_t frames, uint32_t seed) {
  std::vector<float> s(frames);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < frames; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence everywhere. Read as
    // signed and divided by 2^31, x = 2^30 becomes 0.5.
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f;
  }
  const float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f, 1.0f, -1.0f,
                         4.0f, -3.5f};
  // The edge values go to frames 0, 7, 14 up to 49. A signal of 20 frames takes just the first
  // three.
  for (size_t i = 0; i < std::size(edges) && i * 7 < frames; ++i) s[i * 7] = edges[i];
  return s;
}
