/*
 * Hosts one effect unit inside the test process and drives it from two sides: a render thread
 * pushes a sine or silence through the unit, while the main thread turns the run loop so that the
 * editor receives what was handed over. The render state (signal, phase, buffers) has no lock;
 * starting a new rendering first joins the thread that is running, and only then writes the
 * signal. Tests wait by polling a condition between short run-loop turns, and a marker queued
 * behind earlier hand-offs tells when those have been delivered.
 */
#include "EditorRig.h"

#include "KantorixContract.h"

#include <AUHost/AUHostEditor.h>

#include <AppKit/NSApplication.h>
#include <AudioUnit/KXAudioComponentDiscovery.h>
#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Marks the moment the main thread has delivered everything queued before it: hand-offs
// that share a mode list arrive in the order they were made.
class DeliveryMarker : public NSObject {
 public:
  void mark() { delivered.store(true, std::memory_order_release); }
  std::atomic<bool> delivered{false};
};

// The marker is queued under these modes. They include the default mode, the one pumpUntil runs,
// so the marker can arrive while drainHandOffs waits.
std::shared_ptr<NSArray> handOffModes() {
  return NSArray::arrayWithObjects(
      {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode});
}

}  // namespace

std::string textOf(NSControl* control) { return control ? control->stringValue() : "<no control>"; }

// A bundle or unit that cannot be opened is recorded as a test failure and ends the setup early;
// openEditor then returns nullptr, which tests check before they go on.
EditorRig::EditorRig(bool headless, const std::string& effectBundle, Float64 sampleRate)
    : rate_(sampleRate), tapFrames_(KantorixTapLength(sampleRate)) {
  NSApplication::setHeadless(headless);
  NSApp;
  const std::string bundle =
      effectBundle.empty() ? std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component" : effectBundle;
  auhost::ComponentInfo component;
  if (std::string problem = auhost::openBundle(bundle, kAudioUnitType_Effect, &component); !problem.empty()) {
    ADD_FAILURE() << "the effect bundle registers no component: " << problem;
    return;
  }
  if (unit_.open(component.component) != noErr) {
    ADD_FAILURE() << "the unit cannot be created";
    return;
  }
  // Format and slice limit come before initialize: an initialized Audio Unit does not accept a
  // change of its maximum frames.
  EXPECT_EQ(unit_.setFloatFormat({rate_, 1, false}), noErr);
  // A tap block of up to 4096 frames leaves the limit at 4096; a longer one raises it to its own
  // length. The two sample buffers get the same size, so renderSlice must not be asked for more.
  const UInt32 maxFrames = std::max<UInt32>(4096, tapFrames_);  // a whole tap block per slice
  EXPECT_EQ(unit_.setMaximumFrames(maxFrames), noErr);
  renderer_ = std::make_unique<auhost::Renderer>(unit_.get(), auhost::RenderLayout{1, false, maxFrames});
  EXPECT_EQ(renderer_->attach(), noErr);
  input_.assign(maxFrames, 0.0f);
  output_.assign(maxFrames, 0.0f);
  EXPECT_EQ(unit_.initialize(), noErr);
}

EditorRig::~EditorRig() {
  // The order matters: first no thread renders any more, then the editors go, then a short pump
  // lets pending main-thread work run while the unit is still open.
  stopRendering();
  for (size_t i = 0; i < views_.size(); ++i) closeEditor(i);
  pumpFor(0.05);
  unit_.close();
}

KantorixCocoaUIView* EditorRig::openEditor() {
  std::shared_ptr<NSView> view = makeEditorView();
  // The class name is checked here because the cast at the end is unchecked. The returned pointer
  // is borrowed: it lasts only as long as views_ or another owner holds the view.
  if (!view || std::string(view->className()) != "KantorixCocoaUIView") {
    ADD_FAILURE() << "the factory gives no editor view";
    return nullptr;
  }
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(
      NSMakeRect(0, 0, view->frame().size.width, view->frame().size.height));
  window->setContentView(view);
  window->makeKeyAndOrderFront(nil);
  windows_.push_back(window);
  views_.push_back(view);
  weakViews_.push_back(view);
  return static_cast<KantorixCocoaUIView*>(view.get());
}

std::shared_ptr<NSView> EditorRig::makeEditorView() {
  if (!unit_) return nullptr;
  auhost::EditorView editor = auhost::openEditorView(unit_, NSMakeSize(100, 100));
  // A factory that gives no view (a missing nib, say) is for the test to judge; failing to
  // reach the factory at all is the rig's failure.
  if (!editor && !editor.factoryMade) ADD_FAILURE() << editor.problem;
  return editor.view;
}

void EditorRig::closeEditor(size_t index) {
  if (index >= views_.size()) return;
  if (windows_[index]) windows_[index]->close();
  // Slots are emptied, not erased, so the indices of the other editors stay valid and closing the
  // same one twice does nothing more.
  windows_[index] = nullptr;
  views_[index] = nullptr;
}

KantorixCocoaUIView* EditorRig::editor(size_t index) const {
  return index < views_.size() ? static_cast<KantorixCocoaUIView*>(views_[index].get()) : nullptr;
}

std::weak_ptr<NSView> EditorRig::weakEditor(size_t index) const {
  return index < weakViews_.size() ? weakViews_[index] : std::weak_ptr<NSView>();
}

void EditorRig::renderSlice(UInt32 frames) {
  // Phase advance per sample: 441 Hz at 44100 Hz gives 2π/100, a period of 100 samples. The phase
  // carries over from slice to slice, so the sine has no jump at their borders.
  const double step = 2 * std::numbers::pi * signal_.frequency / rate_;
  for (UInt32 k = 0; k < frames; ++k) {
    input_[k] = signal_.frequency == 0 ? 0.0f : static_cast<Float32>(signal_.amplitude * std::sin(phase_));
    phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
  }
  const float* in[] = {input_.data()};
  float* out[] = {output_.data()};
  renderer_->render(frames, in, out);
}

void EditorRig::renderBlocks(int blocks, ToneSignal signal) {
  // In steps the editor keeps up with, as with a host rendering in real time: the editor
  // holds about a second of blocks and drops what comes beyond.
  constexpr int kStep = 16;
  // 40 blocks go out as 16, 16 and 8, each step delivered before the next is rendered.
  for (int done = 0; done < blocks; done += kStep) {
    renderBlocksUndelivered(std::min(kStep, blocks - done), signal);
    drainHandOffs();
  }
}

void EditorRig::renderBlocksUndelivered(int blocks, ToneSignal signal) {
  stopRendering();
  signal_ = signal;
  std::thread thread([&] {
    UInt32 remaining = UInt32(blocks) * tapFrames_;
    while (remaining > 0) {
      const UInt32 frames = std::min(remaining, tapFrames_);  // whole tap blocks per slice
      renderSlice(frames);
      remaining -= frames;
    }
  });
  // The main run loop does not turn during this join, which is what leaves the blocks queued.
  thread.join();
}

void EditorRig::startRendering(ToneSignal signal) {
  stopRendering();
  signal_ = signal;
  // Set before the thread exists; otherwise its loop could read false and end without rendering.
  rendering_.store(true, std::memory_order_release);
  renderThread_ = std::thread([this] {
    while (rendering_.load(std::memory_order_acquire)) {
      // 512 frames are about 11.6 ms of sound at 44.1 kHz and the pause is about 2 ms, so the
      // thread can run well ahead of real time.
      renderSlice(kSliceFrames);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

void EditorRig::stopRendering() {
  rendering_.store(false, std::memory_order_release);
  if (renderThread_.joinable()) renderThread_.join();
}

void EditorRig::drainHandOffs() {
  auto marker = NSObject::alloc<DeliveryMarker>();
  std::thread([&] {
    // Joining this thread ensures the marker is in the queue before the pumping starts.
    marker->performSelectorOnMainThread(makeSelector("mark", &DeliveryMarker::mark), nil, NO, handOffModes());
  }).join();
  EXPECT_TRUE(pumpUntil([&] { return marker->delivered.load(std::memory_order_acquire); }))
      << "the hand-offs were not delivered";
}

bool EditorRig::pumpUntil(const std::function<bool()>& condition, double limit) {
  auto until = NSDate::dateWithTimeIntervalSinceNow(limit);
  // The condition is tested before the first turn, so one that already holds returns without
  // delivering anything. At the limit it is tested once more.
  while (!condition()) {
    if (NSDate::date()->timeIntervalSinceDate(until) >= 0) return condition();
    // Events from the window system too, when there is one.
    NSApp->kxRunFor(0.01, NSDefaultRunLoopMode);
  }
  return true;
}

void EditorRig::pumpFor(double seconds) {
  auto until = NSDate::dateWithTimeIntervalSinceNow(seconds);
  while (NSDate::date()->timeIntervalSinceDate(until) < 0) NSApp->kxRunFor(0.01, NSDefaultRunLoopMode);
}

Float32 EditorRig::parameterValue(AudioUnitParameterID id) const { return unit_.parameter(id); }

void EditorRig::setParameterFromHost(AudioUnitParameterID id, Float32 value) {
  EXPECT_EQ(unit_.setParameterNotifying(id, value), noErr);
}

Float32 EditorRig::toneFrequency() const {
  Float32 f = -1;
  unit_.getProperty(kKantorixProperty_ToneFrequency, &f);
  return f;
}

void EditorRig::setToneFrequency(Float32 frequency) {
  unit_.setProperty(kKantorixProperty_ToneFrequency, frequency);
}

void* EditorRig::callbackProperty() const {
  // Preset to a non-null value, so that a property read as null can be told from a read that wrote
  // nothing.
  void* p = reinterpret_cast<void*>(1);
  unit_.getProperty(kKantorixProperty_Callback, &p);
  return p;
}

void* EditorRig::callbackUserDataProperty() const {
  void* p = reinterpret_cast<void*>(1);
  unit_.getProperty(kKantorixProperty_CallbackUserData, &p);
  return p;
}
