// The analysis pipeline: each tap block's level, pitch, note and sound back, the stream
// watchdog and the reference tones.
#include "KantorixCocoaUIView.h"

#include "AcceptedFrequency.h"
#include "HandOffModes.h"
#include "KXAU_KantorixGraph.h"
#include "KXAU_LevelMeter.h"
#include "KXAU_NoteView.h"
#include "KXAU_StatusIndicator.h"
#include "KXAU_TunerMeter.h"
#include "KantorixEditorLink.h"
#include "NoteEncoding.h"
#include "NoteNames.h"
#include "TapBlockPool.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AudioUnit/AudioUnitProperties.h>
#include <Foundation/KXMainThread.h>
#include <Foundation/NSString.h>

#include <cmath>

namespace {

// Blocks whose peak is not above this (-26 dBFS) are too quiet to analyse.
constexpr float kDetectionGate = kKantorixDetectionGate;

const float* samplesOf(const std::shared_ptr<NSData>& data) {
  return static_cast<const float*>(data->bytes());
}

NSUInteger sampleCountOf(const std::shared_ptr<NSData>& data) {
  return data ? data->length() / sizeof(float) : 0;
}

void writeToneFrequency(AudioUnit unit, Float32 frequency) {
  AudioUnitSetProperty(unit, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                       sizeof frequency);  // status ignored: a unit that refuses plays nothing
}

// kantorixCallback: with a pooled block, which goes back to its pool once delivered, also
// when the analysis throws. Made while the bundle loads, so that the render thread only
// copies it.
const SEL kKantorixCallbackSelector("kantorixCallback:", [](NSObject* target, const id& block) {
  auto* view = dynamic_cast<KantorixCocoaUIView*>(target);
  if (!view) return;
  struct GiveBack {
    const id& block;
    ~GiveBack() { TapBlockPool::giveBack(block); }
  } giveBack{block};
  view->kantorixCallback(std::dynamic_pointer_cast<NSData>(block));
});

}  // namespace

// [render thread] One copy into a pooled block and one queued request; no allocation, no
// lock, no wait, no log. Without a free block the tap block is dropped (and counted).
extern "C" void EditorTapCallback(void* userData, const float* samples, uint32_t frames) {
  auto* view = static_cast<KantorixCocoaUIView*>(userData);
  if (view == nullptr || samples == nullptr) return;
  const std::shared_ptr<NSArray>& modes = EditorHandOffModes();
  // A view whose last reference is gone is being torn down on the main thread: its
  // destructor clears the callback and waits for this call, so the object is still there
  // to ask, but it must not be messaged.
  if (view->weak_from_this().expired()) return;
  TapBlockPool* pool = view->tapBlockPool();
  if (pool == nullptr) return;
  const id* block = pool->take(samples, frames);
  if (block == nullptr) return;
  // The request takes its own references to the view and the block, released on the main
  // thread after delivery, where the block goes back to the pool.
  if (!view->performSelectorOnMainThread(kKantorixCallbackSelector, *block, NO, modes)) pool->putBack(*block);
}

void KantorixCocoaUIView::kantorixCallback(const std::shared_ptr<NSData>& data) {
  KX_ASSERT_MAIN_THREAD();
  enableNoteButtons(YES);
  ++mStreamCount;
  mPeak = peakWithData(data);
  updateLevelUI(mPeak);
  watchInputLevel(mPeak, mPeak > kDetectionGate);
  float shown = 0;
  if (!mPause) {
    params.sampleRate = sampleRate();
    const float f = detectPitch(data);
    if (KantorixAcceptsFrequency(f)) {  // widened to double
      setFrequency(f);
      ++gDetectionCount;
      updateStatusUI();
      shown = f;
    }
  }
  // A pooled block knows its place in the stream, also after blocks dropped before it.
  const auto* pooled = dynamic_cast<const TapBlock*>(data.get());
  reportBlock(pooled ? pooled->firstFrame() : reportedFrames_, sampleCountOf(data), shown);
}

float KantorixCocoaUIView::peakWithData(const std::shared_ptr<NSData>& data) {
  const NSUInteger count = sampleCountOf(data);
  float peak = 0;
  if (count == 0) return peak;
  const float* samples = samplesOf(data);
  for (NSUInteger i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    if (magnitude > peak) peak = magnitude;  // NaN never wins
  }
  return peak;
}

void KantorixCocoaUIView::updateLevelUI(float peak) {
  int level = 0;
  const double scaled = double(peak) * 65535.0;
  // A peak beyond int32 (or NaN) would make the truncation undefined; such a block is
  // certainly not quiet, so it shows at most the top of the int32 range's level.
  const int32_t q = std::isnan(scaled)       ? 0
                    : scaled >= 2147483647.0 ? INT32_MAX
                                             : static_cast<int32_t>(scaled);
  if (q != 0) {
    const int d = static_cast<int>(20.0 * std::log10(q / 65535.0) + 96.0);
    level = d < 73 ? 0 : (d - 72) / 3;
  }
  if (uiLevelMeter) uiLevelMeter->setLevel(level);
}

float KantorixCocoaUIView::sampleRate() {
  Float64 rate = 0;
  UInt32 size = sizeof rate;
  AudioUnitGetProperty(mAU, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate, &size);
  return static_cast<float>(rate);
}

float KantorixCocoaUIView::detectPitch(const std::shared_ptr<NSData>& data) {
  std::shared_ptr<NSMutableData> filtered = mFilterNoise ? filteredCopy(data) : nullptr;
  // The gate and the divisor stay the unfiltered peak, filter or not.
  if (!(mPeak > kDetectionGate)) return 0;
  auto normalised = filtered ? filtered : data->mutableCopy();
  float* samples = static_cast<float*>(normalised->mutableBytes());
  const NSUInteger count = sampleCountOf(normalised);
  // x / 1 is x. A local divisor, not the field: stores through samples could otherwise
  // change it, and the division would neither vectorise nor keep the value in a register.
  const float peak = mPeak;
  if (peak != 1.0f) {
    for (NSUInteger i = 0; i < count; ++i) samples[i] = samples[i] / peak;
  }
  params.buffer = samples;
  params.bufferLength = static_cast<int32_t>(count);
  float frequency = 0;
  const uint8_t found = LBL094167(&params, &frequency);
  params.buffer = nullptr;  // the copy goes with this call
  return found == 1 ? frequency : 0;
}

void KantorixCocoaUIView::setFrequency(float frequency) {
  using namespace kantorix::analysis;
  const NoteAnalysis note = AnalyzeNote(frequency, mReferencePitch);
  // Before the listener has delivered the reference pitch (0 Hz) no note can be named.
  if (!note.valid) return;
  if (uiTunerMeter) uiTunerMeter->setTune(note.cents, note.inTune);
  showCents(note.cents, note.inTune);
  if (uiNoteView) uiNoteView->setNote(note.pitchClass);
  if (uiActualFrequencyText) uiActualFrequencyText->setStringValue(NSFormat("%.1f", frequency));
  if (uiIdealFrequencyText) uiIdealFrequencyText->setStringValue(NSFormat("%.1f", note.idealFrequency));
  if (uiNoteText) uiNoteText->setStringValue(NSFormat("%c", NoteLetter(note.pitchClass)));
  if (uiAccidentalText)
    uiAccidentalText->setStringValue(NSFormat("%C", static_cast<unsigned>(NoteAccidental(note.pitchClass))));
  if (uiOctaveText) uiOctaveText->setIntValue(note.octave);
  if (uiKantorixGraph) uiKantorixGraph->setNote(note.noteIndex, note.cents, note.inTune);

  if (!mSoundBackOnOff) return;
  if (note.idealFrequency == mSoundBackFrequency)
    ++mSoundBackCount;
  else
    mSoundBackCount = 0;
  mSoundBackFrequency = note.idealFrequency;
  if (mSoundBackCount >= mSoundBackDelay && std::abs(note.cents) >= mSoundBackThreshold)
    playFreq(note.idealFrequency);
}

void KantorixCocoaUIView::updateStatusUI() {
  if (uiStatusIndicator) uiStatusIndicator->setStatus(gDetectionCount);
}

void KantorixCocoaUIView::checkStream() {
  refitTapBlockPool();
  reportDroppedTapBlocks();
  if (mStreamCount != 0) {
    mStreamCount = 0;
    return;
  }
  if (mIsNoteButtonEnabled) {
    enableNoteButtons(NO);
    if (uiLevelMeter) uiLevelMeter->setLevel(0);
    writeToneFrequency(mAU, 0);
    showCentsAtRest();
    quietWatchStreamStopped();
    mAnalysisFilter.reset();  // the next stream starts from silence
  }
}

void KantorixCocoaUIView::enableNoteButtons(BOOL flag) {
  if (mIsNoteButtonEnabled == flag) return;
  mIsNoteButtonEnabled = flag;
  for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
    if (NSButton* button = noteButtonForPitchClass(pitchClass)) button->setEnabled(flag);
}

float KantorixCocoaUIView::freqWithNote(int32_t note) {
  return kantorix::analysis::NoteFrequency(note, mOctave, mReferencePitch);
}

void KantorixCocoaUIView::playFreq(float frequency) { writeToneFrequency(mAU, frequency); }

void KantorixCocoaUIView::play(int32_t note) { playFreq(freqWithNote(note)); }
