// The editor's top view and controller: outlets of every control and display, mirrors of
// the unit's nine parameters, the tap-block analysis, the parameter binding and the
// control actions. Everything runs on the main thread except EditorTapCallback.
//
// The messages are virtual, as Objective-C messages are dispatched at run time: a host or
// a test that loaded the editor bundle sends them through the object without linking the
// class (the bundle exports nothing but the detector).
//
// Sources: KantorixCocoaUIView.cpp (life cycle and binding), KantorixCocoaUIViewAnalysis.cpp
// (the analysis pipeline), KantorixCocoaUIViewActions.cpp (the controls' actions).
#pragma once

#include "BandLimitFilter.h"
#include "KantorixContract.h"
#include "PitchDetector.h"

#include <AppKit/NSView.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <AudioUnit/AudioUnit.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotification.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class KXAU_LevelMeter;
class KXAU_TunerMeter;
class KXAU_StatusIndicator;
class KXAU_KantorixGraph;
class KXAU_NoteView;
class NSButton;
class NSMatrix;
class NSPopUpButton;
class NSSlider;
class NSTextField;
class NSTimer;
class TapBlockPool;

// [render thread] The editor's TapCallback: copies the block and queues kantorixCallback:
// on the main thread; never waits. userData is the view.
extern "C" void EditorTapCallback(void* userData, const float* samples, uint32_t frames);
// [main thread] The procedure of the view's parameter listener; userData is the view.
extern "C" void ParameterListenerDispatcher(void* userData, void* object, const AudioUnitParameter* parameter,
                                            AudioUnitParameterValue value);

// Accepted detections of all editor views of the process, shown by the status indicator.
// Main thread only (every view analyses on the main thread), so a plain integer.
extern int32_t gDetectionCount;

inline constexpr int kKantorixParameterCount = kKantorixNumberOfParameters;
// The octave pop-up lists the octaves from the highest down: item 0 is this octave.
inline constexpr int32_t kHighestOctave =
    static_cast<int32_t>(kKantorixParameterTable[kParam_Octave].maxValue);

class KantorixCocoaUIView : public NSView {
  KX_CLASS_NAME(KantorixCocoaUIView)

 public:
  KantorixCocoaUIView() = default;
  // -dealloc: ends the binding (listener, the unit's callback properties, delayed performs)
  // and releases the detector's state.
  ~KantorixCocoaUIView() override;

  // ---- Life cycle and binding ----
  // Starts the 0.2 s stream watchdog.
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;
  // -setAU: binds the view to the unit: listener, mirrors, resting displays, tap callback,
  // one-shot observation.
  virtual void setAU(AudioUnit unit);
  virtual void oneShotNotification(const std::shared_ptr<NSNotification>& notification);
  virtual void _addListeners();
  virtual void _removeListeners();
  virtual void _synchronizeUIWithParameterValues();
  // -_parameterListener:parameter:value: — one change from the listener: mirror, control,
  // graph. IDs above 8 are ignored.
  virtual void _parameterListener(void* object, const AudioUnitParameter* parameter,
                                  AudioUnitParameterValue value);
  // Leaving the window ends the watchdog and the one-shot observation, which lets the view
  // be freed; coming back into a window starts both again.
  void viewWillMoveToWindow(NSWindow* newWindow) override;
  void viewDidMoveToWindow() override;

  // ---- Analysis pipeline ----
  // -kantorixCallback: — one tap block (Float32 samples), in arrival order.
  virtual void kantorixCallback(const std::shared_ptr<NSData>& data);
  // -peakWithData: — the largest magnitude in the block, 0 for an empty one.
  virtual float peakWithData(const std::shared_ptr<NSData>& data);
  // -updateLevelUI: — 3 dB per level, level 1 from -21 dBFS.
  virtual void updateLevelUI(float peak);
  // The unit's sample rate (Hz), 0 when it cannot be read.
  virtual float sampleRate();
  // -detectPitch: — Hz, 0 when nothing was detected.
  virtual float detectPitch(const std::shared_ptr<NSData>& data);
  // -setFrequency: — shows the note of an accepted pitch and runs sound back.
  virtual void setFrequency(float frequency);
  virtual void updateStatusUI();
  // The watchdog: disables the note buttons, zeroes the level and silences the tone when no
  // block came since the previous tick.
  virtual void checkStream();
  virtual void enableNoteButtons(BOOL flag);
  // -freqWithNote: — Hz of a pitch class (possibly shifted by +-12) in octave mOctave.
  virtual float freqWithNote(int32_t note);
  // -playFreq: — writes the tone frequency into the unit.
  virtual void playFreq(float frequency);
  virtual void play(int32_t note);

  // ---- Actions ----
  virtual void iaMatrixChanged(NSMatrix* sender);
  virtual void iaCheckboxChanged(NSButton* sender);
  virtual void iaSliderChanged(NSSlider* sender);
  virtual void iaOctaveChanged(NSPopUpButton* sender);
  virtual void iaDefaultButton(const id& sender);
  virtual void iaPauseButton(const id& sender);
  virtual void iaNoteButton(NSButton* sender);
  // Saves the trace as a .kxf file; a failed write or attribute change is logged and shown
  // in an alert.
  virtual void iaSaveButton(const id& sender);
  virtual void iaClearButton(const id& sender);

  // ---- Keyboard (KantorixCocoaUIViewKeys.cpp) ----
  // The view takes the keys of its window unless a control has the focus; see EditorKeys.h.
  BOOL acceptsFirstResponder() override { return YES; }
  void keyDown(NSEvent* event) override;

  // ---- Fields, in declared order. Outlets point into the view's own hierarchy, which
  // owns them. [main thread]
  KXAU_LevelMeter* uiLevelMeter = nullptr;
  KXAU_TunerMeter* uiTunerMeter = nullptr;
  KXAU_StatusIndicator* uiStatusIndicator = nullptr;
  KXAU_KantorixGraph* uiKantorixGraph = nullptr;
  NSButton* uiPauseButton = nullptr;
  NSTextField* uiNoteText = nullptr;
  NSTextField* uiAccidentalText = nullptr;
  NSTextField* uiOctaveText = nullptr;
  NSTextField* uiActualFrequencyText = nullptr;
  NSTextField* uiIdealFrequencyText = nullptr;
  KXAU_NoteView* uiNoteView = nullptr;
  NSPopUpButton* uiOctavePopUpButton = nullptr;
  NSButton* uiNoteBButton = nullptr;
  NSButton* uiNoteBfButton = nullptr;
  NSButton* uiNoteAButton = nullptr;
  NSButton* uiNoteGsButton = nullptr;
  NSButton* uiNoteGButton = nullptr;
  NSButton* uiNoteFsButton = nullptr;
  NSButton* uiNoteFButton = nullptr;
  NSButton* uiNoteEButton = nullptr;
  NSButton* uiNoteEfButton = nullptr;
  NSButton* uiNoteDButton = nullptr;
  NSButton* uiNoteCsButton = nullptr;
  NSButton* uiNoteCButton = nullptr;
  NSMatrix* uiDotSizeMatrix = nullptr;
  NSMatrix* uiTraceSpeedMatrix = nullptr;
  NSMatrix* uiPitchSmoothingMatrix = nullptr;
  NSMatrix* uiRefreshDisplayMatrix = nullptr;
  NSButton* uiSoundBackCheckbox = nullptr;
  NSSlider* uiSoundBackDelaySlider = nullptr;
  NSSlider* uiSoundBackThresholdSlider = nullptr;
  NSSlider* uiReferencePitchSlider = nullptr;
  NSTextField* uiReferencePitchText = nullptr;
  NSButton* uiDefaultButton = nullptr;
  AudioUnit mAU = nullptr;
  AUParameterListenerRef mParameterListener = nullptr;
  BOOL mPause = NO;
  int32_t mDotSize = 0;
  int32_t mTraceSpeed = 0;
  int32_t mRefreshDisplay = 0;
  BOOL mSoundBackOnOff = NO;
  int32_t mSoundBackDelay = 0;
  int32_t mSoundBackThreshold = 0;
  int32_t mReferencePitch = 0;  // Hz
  PitchDetectionParams params{};
  float mPeak = 0;
  float mSoundBackFrequency = 0;  // Hz
  int32_t mSoundBackCount = 0;
  BOOL mNeedsClear = NO;
  BOOL mIsNoteButtonEnabled = NO;
  int32_t mOctave = 0;
  AudioUnitParameter parameter[kKantorixParameterCount]{};
  int32_t mStreamCount = 0;

  // ---- Readouts beside the displays (KantorixCocoaUIViewReadouts.cpp). Outlets into the
  // view's own hierarchy; any of them may be missing. [main thread]
  NSTextField* uiCentsText = nullptr;               // cents of the last accepted pitch
  NSTextField* uiSoundBackDelayText = nullptr;      // "10 blocks · 0.45 s"
  NSTextField* uiSoundBackThresholdText = nullptr;  // "5 ¢"
  NSTextField* uiQuietHintText = nullptr;           // shown while the input is too quiet

  // ---- The noise filter on the analysis path (KantorixCocoaUIViewFilter.cpp): off, the
  // detector sees exactly the unfiltered path. [main thread]
  NSButton* uiFilterNoiseCheckbox = nullptr;
  BOOL mFilterNoise = NO;
  kantorix::analysis::BandLimitFilter mAnalysisFilter;
  // The check box: follows it and remembers it for the user.
  virtual void iaFilterNoiseChanged(NSButton* sender);
  // At binding: the remembered choice, and the coefficients for the unit's rate.
  void bindAnalysisFilter();
  // The filtered copy of a block (every block, so the state follows the signal); designs
  // again when the rate has changed.
  std::shared_ptr<NSMutableData> filteredCopy(const std::shared_ptr<NSData>& data);

  // [any thread, render thread included] The blocks of the hand-off; null before setAU:.
  TapBlockPool* tapBlockPool() const { return tapBlocks_.load(std::memory_order_acquire); }

  // The twelve note buttons by pitch class, C (0) first: the order in which
  // enableNoteButtons: sends setEnabled:.
  NSButton* noteButtonForPitchClass(int pitchClass) const {
    NSButton* const buttons[12] = {uiNoteCButton,  uiNoteCsButton, uiNoteDButton,  uiNoteEfButton,
                                   uiNoteEButton,  uiNoteFButton,  uiNoteFsButton, uiNoteGButton,
                                   uiNoteGsButton, uiNoteAButton,  uiNoteBfButton, uiNoteBButton};
    return pitchClass >= 0 && pitchClass < 12 ? buttons[pitchClass] : nullptr;
  }

 private:
  // The readouts: the cents number follows the tuning meter, "—" at rest; the slider texts
  // follow the mirrors; the hint follows the blocks' levels.
  void showCents(int32_t cents, BOOL inTune);
  void showCentsAtRest();
  void showSoundBackSettings();
  // The view's mirror of parameter `id` at the whole value `v`: its field, the graph and the
  // readouts, written once for the listener and the controls' actions; with `showInControl`
  // (a change from elsewhere) the control shows it too. [main thread]
  void mirrorParameter(AudioUnitParameterID id, int32_t v, BOOL showInControl);
  void watchInputLevel(float peak, bool passedGate);
  void quietWatchStreamStopped();
  void takeKeysWhenNothingHasThem();
  struct Readouts;
  Readouts& readouts();
  std::shared_ptr<Readouts> readouts_;

  // The analysis notification (KantorixCocoaUIViewReport.cpp): what the view showed for a
  // block, posted for hosts after the block; `shownFrequency` 0 when it showed no pitch.
  // `firstFrame`: where the block starts in the unit's stream.
  void reportBlock(uint64_t firstFrame, NSUInteger frameCount, float shownFrequency);
  // The frame after the last block reported: where a block that carries no place of its
  // own (one not from the pool) starts, and where the next pool starts counting.
  uint64_t reportedFrames_ = 0;

  // Makes the hand-off's blocks for the unit's tap blocks (before the callback is set).
  void makeTapBlockPool();
  // A new pool when the unit now runs at a rate whose tap blocks are longer than the pool's.
  void refitTapBlockPool();
  // Logs tap blocks dropped since the last look (the main thread fell behind).
  void reportDroppedTapBlocks();
  // Cancels the delayed performs of the view and of its displays (teardown).
  void cancelDelayedPerforms();
  // The unit's callback properties name this view.
  bool unitCallsThisView() const;
  // Ends this view's hold on the unit's tap stream: hands it to the editor bound before
  // it, or clears the callback, and only when the unit still calls this view.
  void releaseStream();
  // Sends the value a control shows for `id` through that control's action.
  void writeBackShownValue(AudioUnitParameterID id);
  // The watchdog and the one-shot observation; both end when the view leaves its window.
  void startPollTimer();
  void stopPollTimer();
  void observeOneShot();
  std::weak_ptr<NSTimer> pollTimer_;
  bool observingOneShot_ = false;
  bool wasInWindow_ = false;
  // The pool the render thread takes blocks from, and every pool this view made: a pool
  // lives as long as the view, since blocks of an earlier binding may still be queued.
  std::atomic<TapBlockPool*> tapBlocks_{nullptr};
  std::vector<std::shared_ptr<TapBlockPool>> tapPools_;
  uint64_t droppedReported_ = 0;
};
