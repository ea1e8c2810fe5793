// The LV2 UI in a host of the test's own: what it refuses (no instance-access, no parent
// window, another plug-in's instance, a parent that does not exist) with a logged reason; and,
// on the test X server, the editor inside a parent window of the test's own while audio runs
// on another thread, host and editor changes crossing in both directions, then the UI closed
// while the audio goes on (AddressSanitizer in the asan build sees any use after teardown).
#include "AudioFiles.h"
#include "LV2Rig.h"

#include <AppKit/AppKit.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using kantorix_lv2::audioInputPort;
using kantorix_lv2::audioOutputPort;

NSPopUpButton* findPopUp(NSView* view) {
  if (auto* p = dynamic_cast<NSPopUpButton*>(view)) return p;
  for (const auto& s : view->subviews())
    if (NSPopUpButton* p = findPopUp(s.get())) return p;
  return nullptr;
}

struct UIHost {
  const LV2UI_Descriptor* descriptor = nullptr;
  std::vector<std::pair<uint32_t, float>> writes;  // port, value

  UIHost() {
    void* lib =
        dlopen((std::string(KANTORIX_LV2_BUNDLE_DIR) + "/" + kantorix_lv2::kUIBinary).c_str(), RTLD_NOW);
    auto entry = lib ? reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"))
                     : nullptr;
    descriptor = entry ? entry(0) : nullptr;
  }
  static void write(LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol,
                    const void* buffer) {
    if (protocol == 0 && size == sizeof(float))
      static_cast<UIHost*>(self)->writes.emplace_back(port, *static_cast<const float*>(buffer));
  }
  // The plug-in's features, then instance-access and the parent window when given.
  LV2UI_Handle open(const LV2Rig& rig, void* instance, bool withInstance, void* parent, bool withParent,
                    LV2UI_Widget* widget) {
    std::vector<const LV2_Feature*> list;
    for (const LV2_Feature* const* f = rig.features(); *f; ++f) list.push_back(*f);
    static LV2_Feature access, parentFeature;
    access = {LV2_INSTANCE_ACCESS_URI, instance};
    parentFeature = {LV2_UI__parent, parent};
    if (withInstance) list.push_back(&access);
    if (withParent) list.push_back(&parentFeature);
    list.push_back(nullptr);
    return descriptor->instantiate(descriptor, (std::string(kantorix_lv2::kPluginURIBase) + "mono").c_str(),
                                   KANTORIX_LV2_BUNDLE_DIR, &UIHost::write, this, widget, list.data());
  }
};

TEST(LV2UI, RefusesWhatItCannotShowTheEditorIn) {
  LV2Rig rig("mono", {48000, 0, true});
  ASSERT_TRUE(rig.instantiated()) << rig.logText();
  UIHost host;
  ASSERT_TRUE(host.descriptor);
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (display && *display) setenv("DISPLAY", display, 1);
  kantorix_lv2::InstanceLink foreign;
  foreign.magic = 0x12345678;
  struct Case {
    const char* name;
    void* instance;
    bool withInstance;
    void* parent;
    bool withParent;
    bool needsDisplay;
    const char* logged;
  } cases[] = {
      {"no instance-access", nullptr, false, reinterpret_cast<void*>(1), true, false,
       "gives no instance-access"},
      {"instance-access without an instance", nullptr, true, reinterpret_cast<void*>(1), true, false,
       "gives no instance-access"},
      {"no parent window", rig.handle(), true, nullptr, false, false, "no X11 parent window (ui:parent)"},
      {"another plug-in's instance", &foreign, true, reinterpret_cast<void*>(1), true, false,
       "is not a Kantorix plug-in instance"},
      {"a parent that does not exist", rig.handle(), true, reinterpret_cast<void*>(0x1fffff0), true, true,
       "cannot be shown in the host's window: the parent X window 0x1fffff0 does not exist"},
  };
  for (const Case& c : cases) {
    if (c.needsDisplay && (!display || !*display)) continue;
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(host.open(rig, c.instance, c.withInstance, c.parent, c.withParent, &widget), nullptr) << c.name;
    EXPECT_NE(rig.logText().find(c.logged), std::string::npos) << c.name << ": " << rig.logText();
  }
}

// The editor in a parent window of the test's own on the test X server, over an active mono
// instance whose control ports start at the parameters' defaults; the test is its host.
class LV2EditorInParent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
    setenv("DISPLAY", display, 1);
    x = XOpenDisplay(display);
    ASSERT_TRUE(x);
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 900, 720, 0, 0, 0);
    XMapWindow(x, parent);
    XSync(x, False);
    ASSERT_TRUE(rig.instantiated()) << rig.logText();
    for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) {
      controls[id] = KantorixParameterDefault(id);
      rig.connect(id, &controls[id]);
    }
    rig.connect(kantorix_lv2::kLatencyPort, &latency);
    rig.activate();
    active = true;
    ui = host.open(rig, rig.handle(), true, reinterpret_cast<void*>(parent), true, &widget);
    ASSERT_TRUE(ui) << rig.logText();
    idle = static_cast<const LV2UI_Idle_Interface*>(host.descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_TRUE(idle);
  }
  void TearDown() override {
    closeUI();
    if (active) rig.deactivate();
    if (x) {
      XDestroyWindow(x, parent);
      XCloseDisplay(x);
    }
  }
  void closeUI() {
    if (ui) host.descriptor->cleanup(ui);
    ui = nullptr;
  }
  void idleFor(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      idle->idle(ui);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  float unitValue(AudioUnitParameterID id) {
    AudioUnitParameterValue v = NAN;
    AudioUnitGetParameter(rig.unit(), id, kAudioUnitScope_Global, 0, &v);
    return v;
  }

  Display* x = nullptr;
  Window parent = 0;
  LV2Rig rig{"mono", {48000, 256, true}};
  float controls[kKantorixNumberOfParameters] = {}, latency = 0;
  bool active = false;
  UIHost host;
  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = nullptr;
  const LV2UI_Idle_Interface* idle = nullptr;
};

TEST_F(LV2EditorInParent, EditorFollowsTheHostAndClosesWhileAudioRuns) {
  EXPECT_NE(widget, nullptr) << "the widget is the child window";
  const AudioClip voice = sungNote(220, 48000, 1, 2);
  std::vector<float> out(256);

  // The host's render thread, from here to the end.
  std::atomic<bool> stop{false};
  std::atomic<size_t> blocks{0};
  std::thread audio([&] {
    for (size_t at = 0; !stop.load(std::memory_order_acquire); at = (at + 256) % (voice.frames - 256)) {
      rig.connect(audioInputPort(0), const_cast<float*>(voice.samples.data()) + at);
      rig.connect(audioOutputPort(1, 0), out.data());
      rig.run(256);
      blocks.fetch_add(1, std::memory_order_release);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  idleFor(0.5);

  // The host changes a control: the unit follows at once, through the UI's port event, and
  // the editor's octave pop-up (item 7 − octave) through the unit's parameter listeners.
  const float octave = 6;
  host.descriptor->port_event(ui, kParam_Octave, sizeof octave, 0, &octave);
  EXPECT_EQ(unitValue(kParam_Octave), 6.0f);
  idleFor(0.3);
  NSPopUpButton* octaves = nullptr;
  for (NSWindow* w : NSWindow::kxAllWindows())
    if (w->title() == "Kantorix editor" && w->contentView()) octaves = findPopUp(w->contentView());
  ASSERT_TRUE(octaves) << "no editor window with an octave pop-up in this process";
  EXPECT_EQ(octaves->indexOfSelectedItem(), 1);
  // A change on the unit's side (the editor's, say) reaches the host as a port write.
  const AudioUnitParameter pitch{rig.unit(), kParam_ReferencePitch, kAudioUnitScope_Global, 0};
  AUParameterSet(nullptr, nullptr, &pitch, 443, 0);
  idleFor(0.3);
  EXPECT_NE(std::find(host.writes.begin(), host.writes.end(),
                      std::make_pair(uint32_t{kParam_ReferencePitch}, 443.0f)),
            host.writes.end());
  EXPECT_EQ(std::find(host.writes.begin(), host.writes.end(), std::make_pair(uint32_t{kParam_Octave}, 6.0f)),
            host.writes.end())
      << "the host's own change is not written back to it";

  // Closed while the audio runs: the unit no longer calls the editor.
  closeUI();
  const size_t closedAt = blocks.load(std::memory_order_acquire);
  while (blocks.load(std::memory_order_acquire) < closedAt + 40)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.store(true, std::memory_order_release);
  audio.join();
}

// The end of a drag in the editor: the UI has written one value to the host and the editor
// has already set the next when the host puts the first in the port. That echo must not undo
// the newer value in the unit; the newer one then reaches the host as well.
TEST_F(LV2EditorInParent, EditorsNewerValueOutlivesTheHostsEchoOfAnOlderOne) {
  std::vector<float> audio(256);
  rig.connect(audioInputPort(0), audio.data());
  rig.connect(audioOutputPort(1, 0), audio.data());
  // The host takes the UI's writes into the ports, then runs the plug-in and its worker.
  auto hostCycle = [&] {
    for (const auto& [port, value] : host.writes) controls[port] = value;
    host.writes.clear();
    rig.run(256);
    return rig.deliverWork();
  };
  // The UI writes at most once per listener interval: waits (boundedly) for its next write.
  auto awaitWrite = [&] {
    for (int i = 0; i < 300 && host.writes.empty(); ++i) idleFor(0.01);
  };
  const AudioUnitParameter pitch{rig.unit(), kParam_ReferencePitch, kAudioUnitScope_Global, 0};
  AUParameterSet(nullptr, nullptr, &pitch, 441, 0);
  awaitWrite();
  ASSERT_EQ(host.writes, (std::vector<std::pair<uint32_t, float>>{{kParam_ReferencePitch, 441.0f}}));
  AUParameterSet(nullptr, nullptr, &pitch, 442, 0);
  hostCycle();
  EXPECT_EQ(unitValue(kParam_ReferencePitch), 442.0f) << "the UI's own value is not handed back to the unit";
  EXPECT_NE(rig.logText().find("port reference_pitch = 441: Reference Pitch is 442 in the unit"),
            std::string::npos)
      << rig.logText();
  awaitWrite();
  EXPECT_EQ(host.writes, (std::vector<std::pair<uint32_t, float>>{{kParam_ReferencePitch, 442.0f}}));
  hostCycle();
  EXPECT_EQ(controls[kParam_ReferencePitch], 442.0f);
  EXPECT_EQ(unitValue(kParam_ReferencePitch), 442.0f);
  // A later change of the host's own, to the value the UI once wrote, still reaches the unit.
  controls[kParam_ReferencePitch] = 441;
  EXPECT_EQ(hostCycle(), 1);
  EXPECT_EQ(unitValue(kParam_ReferencePitch), 441.0f);
}

}  // namespace
