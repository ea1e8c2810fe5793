// An in-process host for the editor: loads the effect bundle and, through the unit's
// Cocoa view property, the editor bundle from the build tree; creates and initializes one
// unit (mono, 44.1 kHz); opens the editor in an offscreen window; renders on a render
// thread of its own; and pumps the main run loop until a condition holds.
#pragma once

#include "KantorixCocoaUIView.h"

#include <AppKit/NSControl.h>
#include <AppKit/NSWindow.h>
#include <AUHost/AUHost.h>

#include "KantorixContract.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The samples the render thread plays: a sine of `frequency` Hz and peak `amplitude`, or
// silence for a frequency of 0.
struct ToneSignal {
  double frequency = 0;
  double amplitude = 0.5;
};

class EditorRig {
 public:
  static constexpr Float64 kSampleRate = 44100.0;
  static constexpr UInt32 kTapFrames = KantorixTapLength(kSampleRate);
  static constexpr UInt32 kSliceFrames = 512;

  // Headless: offscreen windows. Otherwise real windows on the display SDL finds.
  // `effectBundle`: the effect's .component folder (the build tree's when empty).
  // `sampleRate`: the unit's rate (Hz); tap blocks then have KantorixTapLength(rate) frames.
  explicit EditorRig(bool headless = true, const std::string& effectBundle = "",
                     Float64 sampleRate = kSampleRate);
  ~EditorRig();

  AudioUnit unit() const { return unit_.get(); }
  // Disposes of the unit while its editors stay open (a host may close in that order).
  void disposeUnit() {
    stopRendering();
    unit_.close();
  }
  Float64 sampleRate() const { return rate_; }
  UInt32 tapFrames() const { return tapFrames_; }

  // Opens an editor view for the unit in a new offscreen window; nullptr on failure.
  KantorixCocoaUIView* openEditor();
  // The view the factory gives (nil on failure), without a window.
  std::shared_ptr<NSView> makeEditorView();
  NSWindow* window(size_t index = 0) const {
    return index < windows_.size() ? windows_[index].get() : nullptr;
  }
  // Closes the window of editor `index` and drops the rig's reference: the view is freed
  // unless someone else holds it. The weak reference tells.
  void closeEditor(size_t index = 0);
  KantorixCocoaUIView* editor(size_t index = 0) const;
  std::weak_ptr<NSView> weakEditor(size_t index = 0) const;

  // Renders `blocks` whole tap blocks of `signal` on a render thread, a few at a time, and
  // pumps the main run loop after each step until every block has been delivered.
  void renderBlocks(int blocks, ToneSignal signal);
  // The same without waiting for delivery: the blocks stay queued for the main thread.
  void renderBlocksUndelivered(int blocks, ToneSignal signal);
  // Renders continuously on a render thread until stopRendering.
  void startRendering(ToneSignal signal);
  void stopRendering();
  // Lets the main run loop deliver what the render thread handed over so far.
  void drainHandOffs();

  // Pumps the main run loop (default mode) until `condition` holds or `limit` seconds pass.
  bool pumpUntil(const std::function<bool()>& condition, double limit = 10.0);
  void pumpFor(double seconds);

  Float32 parameterValue(AudioUnitParameterID id) const;
  // A change from the host (automation): through the listener facility, from no listener.
  void setParameterFromHost(AudioUnitParameterID id, Float32 value);
  // The unit's saved state, and restoring one as a host does (AUHost).
  CFPropertyListRef copyState() const { return unit_.copyState(); }
  OSStatus restoreState(CFPropertyListRef state) { return unit_.restoreState(state); }
  Float32 toneFrequency() const;
  void setToneFrequency(Float32 frequency);
  void* callbackProperty() const;
  void* callbackUserDataProperty() const;

 private:
  // [render thread] The next `frames` of the signal, rendered.
  void renderSlice(UInt32 frames);

  Float64 rate_;
  UInt32 tapFrames_;
  auhost::Unit unit_;
  std::unique_ptr<auhost::Renderer> renderer_;
  std::vector<std::shared_ptr<NSWindow>> windows_;
  std::vector<std::shared_ptr<NSView>> views_;
  std::vector<std::weak_ptr<NSView>> weakViews_;
  // [render thread] while rendering; set before the thread starts.
  ToneSignal signal_;
  double phase_ = 0;
  std::vector<Float32> input_;
  std::vector<Float32> output_;
  std::thread renderThread_;
  std::atomic<bool> rendering_{false};
};

// The text of a text field, for comparisons in failure messages.
std::string textOf(NSControl* control);
