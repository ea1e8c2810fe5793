// The LV2 UI: the unit's own editor inside the host's X11 window. It reaches the plug-in's unit
// through instance-access, opens the editor through property 31 and its factory (AUHostEditor,
// as kantorix-host does) and shows the view in a child of the parent window the host gives.
// The host's UI thread is the editor's main thread: the idle callback runs the run loop's due
// work there (timers, tap blocks handed over by the render thread, drawing, the child window's
// events). Parameter changes made in the editor reach the host as port writes; the host's
// changes reach the editor's controls through the unit's parameter listeners.
#include "KantorixLV2.h"

#include <AUHost/AUHostEditor.h>
#include <AppKit/KXForeignWindow.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <CoreFoundation/CFRunLoop.h>

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace kantorix_lv2 {
namespace {

// Seconds between two deliveries of the same parameter to the host (a drag sends many).
constexpr Float32 kNotificationInterval = 0.033f;

struct EditorUI {
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  const InstanceLink* link = nullptr;
  AudioUnit unit = nullptr;
  auhost::EditorView editor;
  std::shared_ptr<NSWindow> window;
  AUParameterListenerRef listener = nullptr;
  // What the host's control ports hold, as far as the UI knows: written values are not
  // written again, and a host value the unit already has is not set again.
  float hostValues[kKantorixNumberOfParameters];

  ~EditorUI();
  static void parameterChanged(void* self, void*, const AudioUnitParameter* parameter,
                               AudioUnitParameterValue value);
};

EditorUI::~EditorUI() {
  if (listener) AUListenerDispose(listener);
  // As closing the editor's window in kantorix-host: the view leaves the window and unbinds
  // from the unit; deliveries already queued for it run now, before the unit can go.
  if (window) window->close();
  try {
    NSApplication::sharedApplication()->kxRunFor(0, NSDefaultRunLoopMode);
  } catch (const std::exception&) {}
  editor.view.reset();
  window.reset();
}

// [main thread] The editor (or the plug-in's worker) changed a parameter of the unit.
void EditorUI::parameterChanged(void* self, void*, const AudioUnitParameter* parameter,
                                AudioUnitParameterValue value) {
  auto* ui = static_cast<EditorUI*>(self);
  const uint32_t id = parameter->mParameterID;
  if (id >= kKantorixNumberOfParameters || value == ui->hostValues[id]) return;
  ui->hostValues[id] = value;
  ui->link->uiWritten[id].store(value, std::memory_order_relaxed);
  ui->write(ui->controller, id, sizeof(float), 0, &value);
}

void refuse(const LV2_Feature* const* features, const std::string& why) {
  const LV2_Feature* logFeature = nullptr;
  LV2_URID_Map* map = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_LOG__log) == 0) logFeature = features[i];
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
  }
  if (logFeature && map) {
    LV2_Log_Logger logger;
    lv2_log_logger_init(&logger, map, static_cast<LV2_Log_Log*>(logFeature->data));
    lv2_log_error(&logger, "Kantorix editor: %s\n", why.c_str());
  } else {
    std::fprintf(stderr, "Kantorix editor: %s\n", why.c_str());
  }
}

// What the host offers the UI, from its feature list.
struct HostFeatures {
  void* parent = nullptr;
  const InstanceLink* link = nullptr;
  const LV2UI_Resize* resize = nullptr;
  bool haveInstanceAccess = false, haveParent = false;
};

HostFeatures readFeatures(const LV2_Feature* const* features) {
  HostFeatures h;
  for (int i = 0; features && features[i]; ++i) {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0)
      h.haveParent = true, h.parent = features[i]->data;
    else if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0)
      h.haveInstanceAccess = true, h.link = static_cast<const InstanceLink*>(features[i]->data);
    else if (std::strcmp(uri, LV2_UI__resize) == 0)
      h.resize = static_cast<const LV2UI_Resize*>(features[i]->data);
  }
  return h;
}

// Why the editor cannot open with what the host gives, or an empty string when it can.
std::string missingFromHost(const HostFeatures& h, LV2UI_Write_Function write, LV2UI_Widget* widget) {
  if (!h.haveInstanceAccess || !h.link)
    return "the host gives no instance-access, which the editor needs to reach the plug-in's unit; "
           "the plug-in runs on without its editor";
  if (!h.haveParent || !h.parent)
    return "the host gives no X11 parent window (ui:parent) to show the editor in; "
           "the plug-in runs on without its editor";
  if (h.link->magic != kInstanceMagic || !h.link->unit)
    return "the instance the host hands over is not a Kantorix plug-in instance";
  if (!write || !widget) return "the host gives no port write function or no place for the widget";
  return "";
}

// The editor hears every parameter's changes, to pass them on to the host.
void listenToParameters(EditorUI& ui) {
  if (AUListenerCreate(&EditorUI::parameterChanged, &ui, CFRunLoopGetMain(), kCFRunLoopDefaultMode,
                       kNotificationInterval, &ui.listener) != noErr)
    return;
  for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
    const AudioUnitParameter p{ui.unit, id, kAudioUnitScope_Global, 0};
    AUListenerAddParameter(ui.listener, &ui, &p);
  }
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  const HostFeatures host = readFeatures(features);
  if (std::string why = missingFromHost(host, write, widget); !why.empty()) {
    refuse(features, why);
    return nullptr;
  }
  try {
    auto ui = std::make_unique<EditorUI>();
    ui->write = write;
    ui->controller = controller;
    ui->link = host.link;
    ui->unit = host.link->unit;
    for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
      AudioUnitParameterValue v = NAN;
      AudioUnitGetParameter(ui->unit, id, kAudioUnitScope_Global, 0, &v);
      ui->hostValues[id] = v;
    }
    ui->editor = auhost::openEditorView(ui->unit, NSMakeSize(400, 300));
    if (!ui->editor) {
      refuse(features, "the editor is not available: " + ui->editor.problem);
      return nullptr;
    }
    const NSSize size = ui->editor.view->frame().size;
    KXForeignWindowResult embedded =
        KXCreateWindowInForeignParent(reinterpret_cast<uintptr_t>(host.parent), size);
    if (!embedded.window) {
      refuse(features, "the editor cannot be shown in the host's window: " + embedded.problem);
      return nullptr;
    }
    ui->window = embedded.window;
    ui->window->setTitle("Kantorix editor");
    ui->window->setContentView(ui->editor.view);
    listenToParameters(*ui);
    if (host.resize)
      host.resize->ui_resize(host.resize->handle, static_cast<int>(size.width),
                             static_cast<int>(size.height));
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(embedded.childWindow));
    return ui.release();
  } catch (const std::exception& e) {
    refuse(features, std::string("the editor failed to open: ") + e.what());
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) { delete static_cast<EditorUI*>(handle); }

// [main thread] A control port's value as the host has it now.
void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  auto* ui = static_cast<EditorUI*>(handle);
  if (port >= kKantorixNumberOfParameters || format != 0 || size != sizeof(float) || !buffer) return;
  float value;
  std::memcpy(&value, buffer, sizeof value);
  if (!std::isfinite(value)) return;
  ui->hostValues[port] = value;
  AudioUnitParameterValue current = NAN;
  AudioUnitGetParameter(ui->unit, port, kAudioUnitScope_Global, 0, &current);
  if (current == value) return;
  // The unit and the editor's controls follow; our own listener is not told again.
  const AudioUnitParameter p{ui->unit, port, kAudioUnitScope_Global, 0};
  AUParameterSet(ui->listener, ui, &p, value, 0);
}

// [main thread] Called by the host on its UI thread, many times a second.
int idle(LV2UI_Handle) {
  try {
    NSApplication::sharedApplication()->kxRunFor(0, NSDefaultRunLoopMode);
  } catch (const std::exception&) {}
  return 0;
}

const void* extensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface = {idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  return nullptr;
}

}  // namespace
}  // namespace kantorix_lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  using namespace kantorix_lv2;
  static const LV2UI_Descriptor descriptor = {kUIURI, instantiate, cleanup, portEvent, extensionData};
  return index == 0 ? &descriptor : nullptr;
}
