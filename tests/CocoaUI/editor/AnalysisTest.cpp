// The analysis pipeline: what a tap block shows, the level mapping, the detection gate,
// sound back and the stream watchdog.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_LevelMeter.h"
#include "KXAU_NoteView.h"
#include "KXAU_StatusIndicator.h"
#include "KXAU_TunerMeter.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Holds an open editor, which the tests feed in one of two ways: by calling its methods with ready
// values, or by rendering blocks through the unit so that the hand-off and the detector take part
// too.
class EditorAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    // The expected notes and tones rest on A at 440 Hz and octave 4, so both must have arrived
    // before a test starts.
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
};

// One frequency and what each display should make of it. Cents are signed here, while the meter
// stores them shifted by 50; pitch classes count from 0 for C to 11 for B. A natural note shows a
// space as its accidental.
struct NoteCase {
  const char* name;
  float frequency;
  const char* actual;
  const char* ideal;
  const char* letter;
  const char* accidental;
  const char* octave;
  int cents;
  bool inTune;
  int pitchClass;
};

TEST_F(EditorAnalysis, SetFrequencyShowsTheNote) {
  // Cents lose their fraction towards zero: 445 Hz is 19.56 cents above A and gives 19, and 453 Hz
  // is 49.6 cents below B flat and gives -49.
  const NoteCase cases[] = {
      {"A4 exactly", 440.0f, "440.0", "440.0", "A", " ", "4", 0, true, 9},
      {"middle C", 261.6256f, "261.6", "261.6", "C", " ", "4", 0, true, 0},
      {"A4 19 cents sharp", 445.0f, "445.0", "440.0", "A", " ", "4", 19, false, 9},
      {"B flat 49 cents flat", 453.0f, "453.0", "466.2", "B", "\u266d", "4", -49, false, 10},
      // The highest accepted pitch lies half a semitone below C sharp 8, to a float's
      // rounding: every display names that one note.
      {"the upper bound", 4308.669f, "4308.7", "4434.9", "C", "\u266f", "8", -50, false, 1},
  };
  for (const NoteCase& c : cases) {
    view->setFrequency(c.frequency);
    // The trace's newest column: the same note, in its pitch class's lane.
    KXAU_KantorixGraph* graph = view->uiKantorixGraph;
    ASSERT_GT(graph->pitchIndex, 0) << c.name;
    // pitchIndex is the next free column, so the newest record is one before it. Its note is
    // octave * 12 + pitch class: A4 is 4 * 12 + 9 = 57.
    const KantorixDataFrame record = graph->data_[graph->pitchIndex - 1];
    EXPECT_EQ(record.note % 12, c.pitchClass) << c.name;
    EXPECT_EQ(record.note / 12, std::stoi(c.octave)) << c.name;
    EXPECT_EQ(record.tune, c.cents) << c.name;
    // A lane is 31 positions high, so dividing by 31 gives the pitch class: A4 in tune sits at 9 *
    // 31 + 15 = 294, and 294 / 31 = 9.
    EXPECT_EQ(graph->pitches[graph->pitchIndex - 1] / 31, c.pitchClass) << c.name << ": the lane";
    EXPECT_EQ(textOf(view->uiActualFrequencyText), c.actual) << c.name;
    EXPECT_EQ(textOf(view->uiIdealFrequencyText), c.ideal) << c.name;
    EXPECT_EQ(textOf(view->uiNoteText), c.letter) << c.name;
    EXPECT_EQ(textOf(view->uiAccidentalText), c.accidental) << c.name;
    EXPECT_EQ(textOf(view->uiOctaveText), c.octave) << c.name;
    EXPECT_EQ(view->uiTunerMeter->tune, c.cents + 50) << c.name;
    EXPECT_EQ(view->uiTunerMeter->inTune, c.inTune) << c.name;
    EXPECT_EQ(view->uiNoteView->note, c.pitchClass) << c.name;
  }
}

TEST_F(EditorAnalysis, LevelMapping) {
  // A step is 3 dB and full scale is level 8, rounded down. A peak of 0.708 is -2.9993 dB and
  // gives 7, while 0.7079 is -3.0006 dB and gives 6. A peak of 2.0 is about +6.02 dB and gives 10,
  // so the level may pass 8.
  const std::pair<float, int> table[] = {{1.0f, 8},
                                         {0.9999f, 7},
                                         {0.708f, 7},
                                         {0.7079f, 6},
                                         {0.0892f, 1},
                                         {0.0891f, 0},
                                         {0.0f, 0},
                                         {2.0f, 10},
                                         // Below -21 dBFS the gate holds the level at 0, however quiet.
                                         {0.05f, 0},
                                         {0.01f, 0},
                                         {1.0f / 65535.0f, 0}};
  for (const auto& [peak, level] : table) {
    view->updateLevelUI(peak);
    EXPECT_EQ(view->uiLevelMeter->level, level) << "peak " << peak;
  }
  // Absurd peaks give a defined level rather than undefined behaviour.
  view->updateLevelUI(std::nanf(""));
  EXPECT_EQ(view->uiLevelMeter->level, 0) << "NaN";
  view->updateLevelUI(1e30f);
  EXPECT_GE(view->uiLevelMeter->level, 8) << "1e30";
}

TEST_F(EditorAnalysis, PeakIsTheLargestMagnitude) {
  // The largest magnitude belongs to a negative sample, so the sign must be dropped before
  // comparing. The NaN comes last, where it must not replace the peak already found.
  const float samples[] = {0.1f, -0.75f, 0.5f, std::nanf("")};
  EXPECT_FLOAT_EQ(view->peakWithData(NSData::dataWithBytes(samples, sizeof samples)), 0.75f);
  // An empty block has a peak of 0.
  EXPECT_EQ(view->peakWithData(NSData::data()), 0.0f);
}

// The gate looks at mPeak and not at the samples, so the same block is sent twice with only mPeak
// changed. A peak equal to the gate is still held back; 0.0489 is just above it.
TEST_F(EditorAnalysis, DetectionGateKeepsQuietBlocksFromTheDetector) {
  std::vector<float> block(EditorRig::kTapFrames);
  for (size_t k = 0; k < block.size(); ++k)
    block[k] =
        0.048828125f * float(std::sin(2 * std::numbers::pi * 440.0 * double(k) / EditorRig::kSampleRate));
  auto data = NSData::dataWithBytes(block.data(), block.size() * sizeof(float));
  // detectPitch is called here without the block handling around it, so the test supplies the
  // sample rate and the peak itself.
  view->params.sampleRate = view->sampleRate();
  view->mPeak = 0.048828125f;
  EXPECT_EQ(view->detectPitch(data), 0.0f);
  // A result of 0 could also mean that no pitch was found. The detector's state is still null only
  // if the detector has not run.
  EXPECT_EQ(view->params.reserved, nullptr) << "the detector was called at the gate";
  view->mPeak = 0.0489f;
  view->detectPitch(data);
  EXPECT_NE(view->params.reserved, nullptr) << "the detector was not called above the gate";
  EXPECT_EQ(view->params.buffer, nullptr) << "the normalised copy must not outlive the call";
}

TEST_F(EditorAnalysis, RenderedToneIsShownAndCounted) {
  // Takes the full path through tap, hand-off and detector, and then looks at every stage the
  // result should have reached.
  rig.renderBlocks(12, {440.0, 0.5});
  EXPECT_TRUE(view->mIsNoteButtonEnabled);
  EXPECT_EQ(textOf(view->uiNoteText), "A");
  EXPECT_EQ(textOf(view->uiOctaveText), "4");
  const double shown = std::stod(textOf(view->uiActualFrequencyText));
  EXPECT_NEAR(shown, 440.0, 1.0);
  EXPECT_EQ(textOf(view->uiIdealFrequencyText), "440.0");
  EXPECT_GT(view->uiStatusIndicator->status, 0) << "no detection was counted";
  EXPECT_GT(view->uiKantorixGraph->pitchIndex, 0) << "nothing reached the trace";
  EXPECT_EQ(view->uiLevelMeter->level, 5) << "a 0.5 peak is just under -6 dBFS";
  for (int pc = 0; pc < 12; ++pc) EXPECT_TRUE(view->noteButtonForPitchClass(pc)->isEnabled()) << pc;
}

TEST_F(EditorAnalysis, WatchdogNoticesTheStreamStoppingAndTheNextBlockRestartsIt) {
  rig.renderBlocks(3, {440.0, 0.5});
  ASSERT_TRUE(view->mIsNoteButtonEnabled);
  // Starts a tone so that the watchdog has something to silence; without it the check for 0 below
  // would prove nothing.
  rig.setToneFrequency(440.0f);
  // No more blocks: two watchdog ticks at most.
  ASSERT_TRUE(rig.pumpUntil([&] { return !view->mIsNoteButtonEnabled; }));
  EXPECT_EQ(view->uiLevelMeter->level, 0);
  EXPECT_EQ(rig.toneFrequency(), 0.0f);
  for (int pc = 0; pc < 12; ++pc) EXPECT_FALSE(view->noteButtonForPitchClass(pc)->isEnabled()) << pc;
  // A single block is enough to bring the buttons back.
  rig.renderBlocks(1, {440.0, 0.5});
  EXPECT_TRUE(view->mIsNoteButtonEnabled);
  for (int pc = 0; pc < 12; ++pc) EXPECT_TRUE(view->noteButtonForPitchClass(pc)->isEnabled()) << pc;
}

TEST_F(EditorAnalysis, PausedBlocksShowTheLevelOnly) {
  view->mPause = YES;
  rig.renderBlocks(4, {440.0, 0.5});
  EXPECT_EQ(view->uiLevelMeter->level, 5);
  EXPECT_TRUE(view->mIsNoteButtonEnabled);
  EXPECT_EQ(textOf(view->uiActualFrequencyText), "---");
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0);
  EXPECT_EQ(view->params.reserved, nullptr) << "no detection runs while paused";
}

// 20 cents flat of A4.
const float kFlatA = float(440.0 * std::pow(2.0, -20.0 / 1200.0));
// 4.5 cents flat, which becomes 4 once the fraction is dropped and so stays under the threshold of
// 5.
const float kNearlyA = float(440.0 * std::pow(2.0, -4.5 / 1200.0));

// The delay is a number of blocks: with a delay of 10, ten blocks off pitch pass in silence and
// the eleventh sounds the ideal note. Playing does not start the count again, so the twelfth block
// sounds it too.
TEST_F(EditorAnalysis, SoundBackStartsWithTheEleventhBlockAndRepeats) {
  rig.setParameterFromHost(kParam_SoundBack, 1.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mSoundBackOnOff == YES; }));
  ASSERT_EQ(view->mSoundBackDelay, 10);
  ASSERT_EQ(view->mSoundBackThreshold, 5);
  for (int block = 1; block <= 10; ++block) {
    view->setFrequency(kFlatA);
    EXPECT_EQ(rig.toneFrequency(), 0.0f) << "block " << block;
  }
  view->setFrequency(kFlatA);
  EXPECT_FLOAT_EQ(rig.toneFrequency(), 440.0f) << "block 11";
  // Clears the tone of block 11, so that the next check sees whether block 12 plays by itself.
  rig.setToneFrequency(0);
  view->setFrequency(kFlatA);
  EXPECT_FLOAT_EQ(rig.toneFrequency(), 440.0f) << "block 12";
}

TEST_F(EditorAnalysis, SoundBackNeverCorrectsFourCents) {
  rig.setParameterFromHost(kParam_SoundBack, 1.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mSoundBackOnOff == YES; }));
  // Thirty blocks are three times the delay, so the silence is due to the small error and not to
  // the wait.
  for (int block = 1; block <= 30; ++block) {
    view->setFrequency(kNearlyA);
    ASSERT_EQ(rig.toneFrequency(), 0.0f) << "block " << block;
  }
}

TEST_F(EditorAnalysis, SoundBackWithDelayZeroTriggersAtOnce) {
  rig.setParameterFromHost(kParam_SoundBack, 1.0f);
  rig.setParameterFromHost(kParam_SoundBackDelay, 0.0f);
  // Waits for both changes, since the first block already depends on the delay being 0.
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mSoundBackOnOff == YES && view->mSoundBackDelay == 0; }));
  view->setFrequency(kFlatA);
  EXPECT_FLOAT_EQ(rig.toneFrequency(), 440.0f);
}

TEST_F(EditorAnalysis, SoundBackOffLeavesTheCountAlone) {
  for (int block = 1; block <= 20; ++block) view->setFrequency(kFlatA);
  // The count stands still while sound back is off, so switching it on later begins with the full
  // delay.
  EXPECT_EQ(view->mSoundBackCount, 0);
  EXPECT_EQ(rig.toneFrequency(), 0.0f);
}

TEST_F(EditorAnalysis, ReferenceTones) {
  EXPECT_FLOAT_EQ(view->freqWithNote(9), 440.0f);
  EXPECT_NEAR(view->freqWithNote(0), 261.626f, 0.001f);
  view->play(9);
  EXPECT_FLOAT_EQ(rig.toneFrequency(), 440.0f);
  const float c4 = view->freqWithNote(0);
  view->mOctave = 3;
  // Notes count semitones from C of the view's octave and may pass 11: note 12 in octave 3 is the
  // same C as note 0 in octave 4.
  EXPECT_FLOAT_EQ(view->freqWithNote(12), c4);
}

}  // namespace

namespace {

// Blocks keep arriving under a save panel, while a control is tracked and while the loop
// waits for a reply: each of those runs the main loop in a mode of its own.
TEST_F(EditorAnalysis, BlocksAreDeliveredInEveryHandOffMode) {
  for (const auto& mode : {NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode}) {
    // Turns the flag off by hand, so that a delivery in this mode is what turns it on again and
    // not one from the mode before.
    view->enableNoteButtons(NO);
    // Leaves the block waiting, so that only the loop below, which runs in the mode under test,
    // can deliver it.
    rig.renderBlocksUndelivered(1, {440.0, 0.5});
    auto loop = NSRunLoop::currentRunLoop();
    auto until = NSDate::dateWithTimeIntervalSinceNow(10);
    // The interval stays negative until the ten seconds are up, so a block that is never delivered
    // fails the test and does not hang it.
    while (!view->mIsNoteButtonEnabled && NSDate::date()->timeIntervalSinceDate(until) < 0)
      loop->runMode(mode, NSDate::dateWithTimeIntervalSinceNow(0.01));
    EXPECT_TRUE(view->mIsNoteButtonEnabled) << mode->str();
  }
}

}  // namespace

namespace {

// Like NoteCase, but for tones that go through the detector. There is no octave field, as every
// tone here lies in octave 4.
struct RenderedCase {
  const char* name;
  double frequency;
  const char* letter;
  const char* accidental;
  const char* ideal;
  int cents;
};

// The whole road: a sine rendered through the unit, tapped, handed over and detected.
TEST_F(EditorAnalysis, RenderedTonesShowTheirNotes) {
  const RenderedCase cases[] = {
      {"440 Hz", 440.0, "A", " ", "440.0", 0},
      {"445 Hz", 445.0, "A", " ", "440.0", 19},
      {"453 Hz", 453.0, "B", "\u266d", "466.2", -49},
  };
  for (const RenderedCase& c : cases) {
    // The cases share one editor, and smoothing can average over earlier blocks, so twenty blocks
    // let the previous tone fade from the result.
    rig.renderBlocks(20, {c.frequency, 0.5});
    EXPECT_EQ(textOf(view->uiNoteText), c.letter) << c.name;
    EXPECT_EQ(textOf(view->uiAccidentalText), c.accidental) << c.name;
    EXPECT_EQ(textOf(view->uiOctaveText), "4") << c.name;
    EXPECT_EQ(textOf(view->uiIdealFrequencyText), c.ideal) << c.name;
    EXPECT_NEAR(std::stod(textOf(view->uiActualFrequencyText)), c.frequency, 0.5) << c.name;
    // The detector's own error moves the needle by a cent at most.
    EXPECT_NEAR(view->uiTunerMeter->tune, c.cents + 50, 1) << c.name;
  }
}

// The graph's one-shot mode fills the trace once and then pauses every running editor.
TEST_F(EditorAnalysis, FullOneShotTracePausesTheEditor) {
  // Row 1 selects the one-shot mode. Row 0 is the speed with the most columns per pitch, six, so
  // the trace fills in the fewest calls.
  view->uiRefreshDisplayMatrix->kxUserSelectRow(1);
  view->uiTraceSpeedMatrix->kxUserSelectRow(0);
  // The pause set by the graph's notification ends the loop; the limit of 10000 only keeps a graph
  // that never reports a full trace from looping for ever.
  for (int pitch = 0; pitch < 10000 && !view->mPause; ++pitch) view->uiKantorixGraph->setNote(57, 0, YES);
  EXPECT_TRUE(view->mPause);
  EXPECT_TRUE(view->mNeedsClear);
  EXPECT_EQ(view->uiPauseButton->state(), 1);
  const int filled = view->uiKantorixGraph->pitchIndex;
  EXPECT_GT(filled, 0);
  view->uiPauseButton->performClick(nil);
  EXPECT_FALSE(view->mPause);
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0) << "resuming after the one-shot clears the trace";
}

}  // namespace
