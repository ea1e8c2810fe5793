// The view's life cycle and its binding to the unit: the watchdog timer, the parameter
// listener, the mirrors, the tap callback registration, the one-shot observation and the
// teardown.
#include "KantorixCocoaUIView.h"

#include "EditorFailures.h"
#include "EditorStreamHolders.h"
#include "KXAU_KantorixGraph.h"
#include "KXAU_LevelMeter.h"
#include "KXAU_NoteView.h"
#include "KXAU_StatusIndicator.h"
#include "KXAU_TunerMeter.h"
#include "TapBlockPool.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/KXMainThread.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr NSTimeInterval kPollInterval = 0.2;              // seconds
constexpr Float32 kListenerNotificationInterval = 0.033f;  // seconds

std::string oneShotNotificationName() { return std::string(KANTORIX_BUNDLE_ID) + ".oneshot"; }

// The Float32 truncated toward zero; NaN and values beyond int32 give a defined result
// instead of undefined behaviour.
int32_t whole(AudioUnitParameterValue value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

template <class T>
void setCallbackProperty(AudioUnit unit, AudioUnitPropertyID property, T value) {
  AudioUnitSetProperty(unit, property, kAudioUnitScope_Global, 0, &value, sizeof value);  // status ignored
}

template <class T>
T callbackProperty(AudioUnit unit, AudioUnitPropertyID property) {
  T value{};
  UInt32 size = sizeof value;
  if (AudioUnitGetProperty(unit, property, kAudioUnitScope_Global, 0, &value, &size) != noErr) return T{};
  return value;
}

// The whole value an editor shows for a parameter: truncated, then kept inside the
// parameter's range, so that a saved state from elsewhere never drives the graph or the
// tones with a value no control can show.
int32_t shownValue(const KantorixParameterDescription& p, AudioUnitParameterValue value) {
  const int32_t v = whole(value);
  return std::clamp(v, static_cast<int32_t>(p.minValue), static_cast<int32_t>(p.maxValue));
}

// The unit's tap block length now, from its rate as the unit keeps it (a double: the float
// the analysis reads may round to a longer block).
uint32_t unitTapLength(AudioUnit unit) {
  Float64 rate = 0;
  UInt32 size = sizeof rate;
  AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size);
  return KantorixTapLength(rate);
}

}  // namespace

std::shared_ptr<NSView> KantorixCocoaUIView::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nullptr;
  startPollTimer();
  return selfAs<NSView>();
}

void KantorixCocoaUIView::startPollTimer() {
  if (auto timer = pollTimer_.lock(); timer && timer->isValid()) return;
  pollTimer_ = NSTimer::scheduledTimerWithTimeInterval(
      kPollInterval, self(), makeSelector("checkStream", &KantorixCocoaUIView::checkStream), nil, YES);
}

void KantorixCocoaUIView::stopPollTimer() {
  if (auto timer = pollTimer_.lock()) timer->invalidate();
  pollTimer_.reset();
}

void KantorixCocoaUIView::observeOneShot() {
  if (observingOneShot_) return;
  observingOneShot_ = NSNotificationCenter::defaultCenter()->addObserver(
      self(), makeSelector("oneShotNotification:", &KantorixCocoaUIView::oneShotNotification),
      oneShotNotificationName(), nil);
}

void KantorixCocoaUIView::viewWillMoveToWindow(NSWindow* newWindow) {
  // The timer holds the view: only once it is invalidated can closing the editor free the
  // view and run its teardown.
  if (newWindow == nullptr && window() != nullptr) {
    stopPollTimer();
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    observingOneShot_ = false;
  }
}

void KantorixCocoaUIView::viewDidMoveToWindow() {
  // An editor shown again after its window was closed watches the stream again.
  if (window() != nullptr) {
    takeKeysWhenNothingHasThem();
    startPollTimer();
    if (mAU) observeOneShot();
  }
}

void KantorixCocoaUIView::setAU(AudioUnit unit) {
  KX_ASSERT_MAIN_THREAD();
  if (mAU) {
    _removeListeners();
    releaseStream();
  }
  mAU = unit;
  // Every parameter of the table, global scope, element 0; the unit is filled in below.
  for (int i = 0; i < kKantorixParameterCount; ++i)
    parameter[i] = {nullptr, kKantorixParameterTable[i].id, kAudioUnitScope_Global, 0};
  _addListeners();
  _synchronizeUIWithParameterValues();

  if (uiLevelMeter) uiLevelMeter->setLevel(0);
  if (uiTunerMeter) uiTunerMeter->setTune(0, YES);
  if (uiNoteView) uiNoteView->setNote(9);
  if (uiActualFrequencyText) uiActualFrequencyText->setStringValue("---");
  if (uiIdealFrequencyText) uiIdealFrequencyText->setStringValue("---");
  if (uiNoteText) uiNoteText->setStringValue("A");
  if (uiAccidentalText) uiAccidentalText->setStringValue(" ");
  if (uiOctaveText) uiOctaveText->setIntValue(4);
  showCentsAtRest();
  showSoundBackSettings();
  quietWatchStreamStopped();

  // Whatever the nib says, the buttons start disabled; the first block enables them.
  mIsNoteButtonEnabled = YES;
  enableNoteButtons(NO);
  mPause = NO;

  bindAnalysisFilter();
  makeTapBlockPool();
  // The function before its user data: the unit calls only while both are set.
  setCallbackProperty<TapCallback>(mAU, kKantorixProperty_Callback, &EditorTapCallback);
  setCallbackProperty<void*>(mAU, kKantorixProperty_CallbackUserData, static_cast<void*>(this));
  // A second editor of the same unit takes the stream over; the first gets it back when
  // this one goes (releaseStream).
  EditorStreamTaken(mAU, this);

  observeOneShot();
}

void KantorixCocoaUIView::makeTapBlockPool() {
  const uint32_t frames = std::max(unitTapLength(mAU), KantorixTapLength(TapBlockPool::kLargestExpectedRate));
  tapPools_.push_back(TapBlockPool::make(frames, reportedFrames_));
  droppedReported_ = 0;  // the new pool counts its own
  tapBlocks_.store(tapPools_.back().get(), std::memory_order_release);
}

void KantorixCocoaUIView::refitTapBlockPool() {
  // A host that initializes the unit again at a rate above what the blocks were made for
  // (beyond 192 kHz): every tap block would be dropped, and reported as the editor falling
  // behind. Older pools stay alive in tapPools_, as the render thread may still hold one.
  const TapBlockPool* pool = tapBlockPool();
  if (!pool || !mAU || unitTapLength(mAU) <= pool->capacityFrames()) return;
  makeTapBlockPool();
}

void KantorixCocoaUIView::reportDroppedTapBlocks() {
  const TapBlockPool* pool = tapBlockPool();
  if (!pool || pool->dropped() == droppedReported_) return;
  NSLog("Kantorix: %llu tap blocks were dropped: the editor fell more than a second behind the audio.",
        static_cast<unsigned long long>(pool->dropped() - droppedReported_));
  droppedReported_ = pool->dropped();
}

void KantorixCocoaUIView::cancelDelayedPerforms() {
  NSObject::cancelPreviousPerformRequestsWithTarget(this);
  // A pending decay holds the level meter: cancelled, the meter goes with the view rather
  // than outliving it on the run loop.
  if (uiLevelMeter) NSObject::cancelPreviousPerformRequestsWithTarget(uiLevelMeter);
}

bool KantorixCocoaUIView::unitCallsThisView() const {
  return callbackProperty<TapCallback>(mAU, kKantorixProperty_Callback) == &EditorTapCallback &&
         callbackProperty<void*>(mAU, kKantorixProperty_CallbackUserData) == static_cast<const void*>(this);
}

void KantorixCocoaUIView::releaseStream() {
  KantorixCocoaUIView* next = EditorStreamReleased(mAU, this);
  // Another editor (or the host) that holds the callback keeps it: only our own is undone.
  if (!unitCallsThisView()) return;
  // Either write waits for a call in progress, so none reaches this view afterwards.
  if (next) {
    setCallbackProperty<void*>(mAU, kKantorixProperty_CallbackUserData, static_cast<void*>(next));
  } else {
    setCallbackProperty<TapCallback>(mAU, kKantorixProperty_Callback, nullptr);
    setCallbackProperty<void*>(mAU, kKantorixProperty_CallbackUserData, nullptr);
  }
}

void KantorixCocoaUIView::_addListeners() {
  OSStatus status =
      AUListenerCreate(&ParameterListenerDispatcher, this, CFRunLoopGetCurrent(), kCFRunLoopCommonModes,
                       kListenerNotificationInterval, &mParameterListener);
  if (status != noErr) ReportEditorFailure(editor_failures::kListenerCreate, this);
  for (int i = 0; i < kKantorixParameterCount; ++i) {
    parameter[i].mAudioUnit = mAU;
    if (AUListenerAddParameter(mParameterListener, this, &parameter[i]) != noErr)
      ReportEditorFailure(editor_failures::kListenerAddParameter, this);
  }
}

void KantorixCocoaUIView::_removeListeners() {
  KX_ASSERT_MAIN_THREAD();
  if (!mParameterListener) return;
  for (int i = 0; i < kKantorixParameterCount; ++i) {
    // A failure here leaves the listener as it is, silently.
    if (AUListenerRemoveParameter(mParameterListener, nullptr, &parameter[i]) != noErr) return;
  }
  if (AUListenerDispose(mParameterListener) != noErr)
    ReportEditorFailure(editor_failures::kListenerDispose, this);
  mParameterListener = nullptr;
}

void KantorixCocoaUIView::_synchronizeUIWithParameterValues() {
  for (int i = 0; i < kKantorixParameterCount; ++i) {
    AudioUnitParameterValue value = 0;
    if (AudioUnitGetParameter(mAU, parameter[i].mParameterID, kAudioUnitScope_Global, 0, &value) != noErr)
      ReportEditorFailure(editor_failures::kSyncGetParameter, this);
    if (AUParameterSet(mParameterListener, this, &parameter[i], value, 0) != noErr)
      ReportEditorFailure(editor_failures::kSyncParameterSet, this);
    // Reaches the view's own listener too: this is how the mirrors get the unit's values.
    if (AUParameterListenerNotify(mParameterListener, this, &parameter[i]) != noErr)
      ReportEditorFailure(editor_failures::kSyncNotify, this);
  }
}

void KantorixCocoaUIView::_parameterListener(void* object, const AudioUnitParameter* parameter,
                                             AudioUnitParameterValue value) {
  if (parameter == nullptr) return;
  const KantorixParameterDescription* description = KantorixParameter(parameter->mParameterID);
  if (description == nullptr) return;  // not one of ours
  const int32_t v = shownValue(*description, value);
  mirrorParameter(parameter->mParameterID, v, YES);
  if (parameter->mParameterID == kParam_SoundBack) mSoundBackOnOff = value != 0;  // a NaN counts as on
  // A value the controls cannot show (a fraction of a hertz, a saved state out of range) is
  // written back as shown, once, through the control's own action. A value already shown
  // is not: two editors of one unit would otherwise write it to each other for ever.
  const bool outOfRange = v != whole(value);
  const bool fractionalPitch =
      parameter->mParameterID == kParam_ReferencePitch && value != static_cast<Float32>(v);
  if (outOfRange || fractionalPitch) writeBackShownValue(parameter->mParameterID);
}

void KantorixCocoaUIView::mirrorParameter(AudioUnitParameterID id, int32_t v, BOOL showInControl) {
  switch (id) {
    case kParam_DotSize:
      mDotSize = v;
      if (showInControl && uiDotSizeMatrix) uiDotSizeMatrix->selectCellAtRow(v, 0);
      if (uiKantorixGraph) {
        uiKantorixGraph->setDotSize(v);
        uiKantorixGraph->setNeedsDisplay(YES);
      }
      break;
    case kParam_TraceSpeed:
      mTraceSpeed = v;
      if (showInControl && uiTraceSpeedMatrix) uiTraceSpeedMatrix->selectCellAtRow(v, 0);
      if (uiKantorixGraph) uiKantorixGraph->setTraceSpeed(v);
      break;
    case kParam_PitchSmoothing:
      params.pitchSmoothing = v;
      if (showInControl && uiPitchSmoothingMatrix) uiPitchSmoothingMatrix->selectCellAtRow(v, 0);
      break;
    case kParam_RefreshDisplay:
      mRefreshDisplay = v;
      if (showInControl && uiRefreshDisplayMatrix) uiRefreshDisplayMatrix->selectCellAtRow(v, 0);
      if (uiKantorixGraph) uiKantorixGraph->setRefreshDisplay(v);
      break;
    case kParam_SoundBack:
      mSoundBackOnOff = v != 0;
      if (showInControl && uiSoundBackCheckbox) uiSoundBackCheckbox->setState(v);
      break;
    case kParam_SoundBackDelay:
      mSoundBackDelay = v;
      if (showInControl && uiSoundBackDelaySlider) uiSoundBackDelaySlider->setIntValue(v);
      showSoundBackSettings();
      break;
    case kParam_SoundBackThreshold:
      mSoundBackThreshold = v;
      if (showInControl && uiSoundBackThresholdSlider) uiSoundBackThresholdSlider->setIntValue(v);
      showSoundBackSettings();
      break;
    case kParam_ReferencePitch:
      mReferencePitch = v;
      // Also from the slider itself: its value is written back as the whole number shown.
      if (uiReferencePitchSlider) uiReferencePitchSlider->setIntValue(v);
      if (uiReferencePitchText) uiReferencePitchText->setStringValue(NSFormat("%dHz", v));
      break;
    case kParam_Octave:
      mOctave = v;
      if (showInControl && uiOctavePopUpButton)
        uiOctavePopUpButton->selectItemAtIndex(kHighestOctave - static_cast<NSInteger>(v));
      break;
    default:
      break;  // not one of ours
  }
}

void KantorixCocoaUIView::writeBackShownValue(AudioUnitParameterID id) {
  switch (id) {
    case kParam_DotSize:
      iaMatrixChanged(uiDotSizeMatrix);
      break;
    case kParam_TraceSpeed:
      iaMatrixChanged(uiTraceSpeedMatrix);
      break;
    case kParam_PitchSmoothing:
      iaMatrixChanged(uiPitchSmoothingMatrix);
      break;
    case kParam_RefreshDisplay:
      iaMatrixChanged(uiRefreshDisplayMatrix);
      break;
    case kParam_SoundBack:
      iaCheckboxChanged(uiSoundBackCheckbox);
      break;
    case kParam_SoundBackDelay:
      iaSliderChanged(uiSoundBackDelaySlider);
      break;
    case kParam_SoundBackThreshold:
      iaSliderChanged(uiSoundBackThresholdSlider);
      break;
    case kParam_ReferencePitch:
      iaSliderChanged(uiReferencePitchSlider);
      break;
    case kParam_Octave:
      iaOctaveChanged(uiOctavePopUpButton);
      break;
    default:
      break;
  }
}

void KantorixCocoaUIView::oneShotNotification(const std::shared_ptr<NSNotification>& notification) {
  if (!uiPauseButton || uiPauseButton->state() != 0) return;
  mNeedsClear = YES;
  uiPauseButton->setState(1);
  iaPauseButton(nil);
}

KantorixCocoaUIView::~KantorixCocoaUIView() {
  // A destructor must not throw: a failing dispose has been logged by the handler.
  try {
    _removeListeners();
  } catch (const NSException&) {}
  if (mAU) releaseStream();
  cancelDelayedPerforms();
  NSNotificationCenter::defaultCenter()->removeObserver(this);
  if (params.reserved) ReleasePitchDetectionState(&params);
}

extern "C" void ParameterListenerDispatcher(void* userData, void* object, const AudioUnitParameter* parameter,
                                            AudioUnitParameterValue value) {
  auto* view = static_cast<KantorixCocoaUIView*>(userData);
  if (!view) return;
  // No exception leaves through the platform's C listener call: an assertion failure in
  // the reference pitch write-back is logged like one in any other callout.
  callCatchingExceptions("parameter listener", [&] { view->_parameterListener(object, parameter, value); });
}

namespace {

NSClassDescription describeView() {
  using V = KantorixCocoaUIView;
  return NSClassBuilder<V>("NSView")
      .outlet("uiLevelMeter", &V::uiLevelMeter)
      .outlet("uiTunerMeter", &V::uiTunerMeter)
      .outlet("uiStatusIndicator", &V::uiStatusIndicator)
      .outlet("uiKantorixGraph", &V::uiKantorixGraph)
      .outlet("uiPauseButton", &V::uiPauseButton)
      .outlet("uiNoteText", &V::uiNoteText)
      .outlet("uiAccidentalText", &V::uiAccidentalText)
      .outlet("uiOctaveText", &V::uiOctaveText)
      .outlet("uiActualFrequencyText", &V::uiActualFrequencyText)
      .outlet("uiIdealFrequencyText", &V::uiIdealFrequencyText)
      .outlet("uiNoteView", &V::uiNoteView)
      .outlet("uiOctavePopUpButton", &V::uiOctavePopUpButton)
      .outlet("uiNoteBButton", &V::uiNoteBButton)
      .outlet("uiNoteBfButton", &V::uiNoteBfButton)
      .outlet("uiNoteAButton", &V::uiNoteAButton)
      .outlet("uiNoteGsButton", &V::uiNoteGsButton)
      .outlet("uiNoteGButton", &V::uiNoteGButton)
      .outlet("uiNoteFsButton", &V::uiNoteFsButton)
      .outlet("uiNoteFButton", &V::uiNoteFButton)
      .outlet("uiNoteEButton", &V::uiNoteEButton)
      .outlet("uiNoteEfButton", &V::uiNoteEfButton)
      .outlet("uiNoteDButton", &V::uiNoteDButton)
      .outlet("uiNoteCsButton", &V::uiNoteCsButton)
      .outlet("uiNoteCButton", &V::uiNoteCButton)
      .outlet("uiDotSizeMatrix", &V::uiDotSizeMatrix)
      .outlet("uiTraceSpeedMatrix", &V::uiTraceSpeedMatrix)
      .outlet("uiPitchSmoothingMatrix", &V::uiPitchSmoothingMatrix)
      .outlet("uiRefreshDisplayMatrix", &V::uiRefreshDisplayMatrix)
      .outlet("uiSoundBackCheckbox", &V::uiSoundBackCheckbox)
      .outlet("uiSoundBackDelaySlider", &V::uiSoundBackDelaySlider)
      .outlet("uiSoundBackThresholdSlider", &V::uiSoundBackThresholdSlider)
      .outlet("uiReferencePitchSlider", &V::uiReferencePitchSlider)
      .outlet("uiReferencePitchText", &V::uiReferencePitchText)
      .outlet("uiDefaultButton", &V::uiDefaultButton)
      .outlet("uiCentsText", &V::uiCentsText)
      .outlet("uiSoundBackDelayText", &V::uiSoundBackDelayText)
      .outlet("uiSoundBackThresholdText", &V::uiSoundBackThresholdText)
      .outlet("uiQuietHintText", &V::uiQuietHintText)
      .outlet("uiFilterNoiseCheckbox", &V::uiFilterNoiseCheckbox)
      .action("iaMatrixChanged:", &V::iaMatrixChanged)
      .action("iaCheckboxChanged:", &V::iaCheckboxChanged)
      .action("iaSliderChanged:", &V::iaSliderChanged)
      .action("iaOctaveChanged:", &V::iaOctaveChanged)
      .action("iaDefaultButton:", &V::iaDefaultButton)
      .action("iaPauseButton:", &V::iaPauseButton)
      .action("iaNoteButton:", &V::iaNoteButton)
      .action("iaSaveButton:", &V::iaSaveButton)
      .action("iaClearButton:", &V::iaClearButton)
      .action("iaFilterNoiseChanged:", &V::iaFilterNoiseChanged)
      .build();
}

}  // namespace

KX_REGISTER_CLASS(KantorixCocoaUIView, describeView);
