// Which detected pitches are shown and counted: the bounds exactly, and once through the
// real path from the render thread to the status indicator.
#include "EditorRig.h"

#include "AcceptedFrequency.h"
#include "KXAU_LevelMeter.h"
#include "KXAU_StatusIndicator.h"
#include "PitchDetectionState.h"

#include <AppKit/NSMatrix.h>
#include <AppKit/NSTextField.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(EditorAcceptedFrequency, BothBoundsAreInclusive) {
  const struct {
    const char* name;
    double frequency;
    bool accepted;
  } table[] = {
      {"the lowest bound", 26.716, true},
      {"a thousandth below it", 26.715, false},
      {"the highest bound", 4308.669, true},
      {"a thousandth above it", 4308.67, false},
      {"A4", 440.0, true},
      {"nothing detected", 0.0, false},
      {"NaN", std::nan(""), false},
      {"infinity", std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& row : table)
    EXPECT_EQ(KantorixAcceptsFrequency(row.frequency), row.accepted)
        << row.name << " (" << row.frequency << " Hz)";
}

// The detector gives floats, which are widened, not compared as floats: a float check
// would accept the float nearest 26.716, which lies just below it.
TEST(EditorAcceptedFrequency, DetectedFloatsAreWidenedToDouble) {
  const float nearestLowest = 26.716f;
  const float nearestHighest = 4308.669f;
  const struct {
    const char* name;
    float frequency;
    bool accepted;
  } table[] = {
      {"the float nearest 26.716 (26.7159996...)", nearestLowest, false},
      {"the next float up", std::nextafter(nearestLowest, 100.0f), true},
      {"the float nearest 26.715", 26.715f, false},
      {"the float nearest 4308.669 (4308.6689453...)", nearestHighest, true},
      {"the next float up (4308.6699218...)", std::nextafter(nearestHighest, 5000.0f), false},
      {"the float nearest 4308.67", 4308.67f, false},
  };
  for (const auto& row : table) EXPECT_EQ(KantorixAcceptsFrequency(row.frequency), row.accepted) << row.name;
}

// A pitch the detector finds above the range changes nothing but the level; one inside
// advances the count by one per block.
TEST(EditorAcceptedFrequency, ARenderedPitchAboveTheRangeIsNeitherShownNorCounted) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  // No averaging over earlier blocks: each block's result is its own.
  view->uiPitchSmoothingMatrix->kxUserSelectRow(2);
  ASSERT_EQ(view->params.pitchSmoothing, 2);

  // 11 samples a period: 4009.1 Hz, inside.
  rig.renderBlocks(1, {EditorRig::kSampleRate / 11, 0.5});
  const int first = view->uiStatusIndicator->status;
  rig.renderBlocks(3, {EditorRig::kSampleRate / 11, 0.5});
  EXPECT_EQ(view->uiStatusIndicator->status, first + 3) << "each accepted block counts once";
  const std::string shown = textOf(view->uiActualFrequencyText);
  EXPECT_EQ(shown, "4009.1");

  // 10 samples a period: 4410 Hz, found by the detector but above the range.
  view->updateLevelUI(0);
  rig.renderBlocks(3, {EditorRig::kSampleRate / 10, 0.5});
  const auto* state = static_cast<const PitchDetectionState*>(view->params.reserved);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->detected, 1) << "the detector must find the pitch for this to test the range";
  EXPECT_GT(state->lastFrequency, kHighestAcceptedFrequency);
  EXPECT_EQ(view->uiStatusIndicator->status, first + 3) << "a pitch above the range was counted";
  EXPECT_EQ(textOf(view->uiActualFrequencyText), shown) << "a pitch above the range was shown";
  EXPECT_EQ(view->uiLevelMeter->level, 5) << "the blocks did arrive";
}

}  // namespace
