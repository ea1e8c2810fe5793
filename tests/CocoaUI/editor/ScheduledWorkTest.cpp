// What the editor leaves for later and what it asks to be redrawn: the watchdog's and the
// level meter's intervals read from the run loop's own schedule (not by waiting), the
// redraw a Dot Size choice asks for, sound back at exactly its threshold, the save panel's
// extension, and a closed editor leaving nothing scheduled behind.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_LevelMeter.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSSavePanel.h>
#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSRunLoop.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<NSRunLoop::KXScheduledCall> scheduledFor(const NSObject* target, const std::string& selector) {
  std::vector<NSRunLoop::KXScheduledCall> found;
  for (const auto& call : NSRunLoop::currentRunLoop()->kxScheduledCalls())
    if (call.target == target && call.selector == selector) found.push_back(call);
  return found;
}

class EditorSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
};

TEST_F(EditorSchedule, TheStreamWatchdogTicksEveryFifthOfASecond) {
  const auto calls = scheduledFor(view, "checkStream");
  ASSERT_EQ(calls.size(), 1u) << "one repeating watchdog per open editor";
  EXPECT_DOUBLE_EQ(calls[0].interval, 0.2);
}

TEST_F(EditorSchedule, TheLevelMetersPeakFallsAFifthOfASecondAfterItsLastRedraw) {
  KXAU_LevelMeter* meter = view->uiLevelMeter;
  meter->setLevel(6);
  const CFAbsoluteTime before = CFAbsoluteTimeGetCurrent();
  rig.window()->display();  // the redraw at the peak arms the decay
  const CFAbsoluteTime after = CFAbsoluteTimeGetCurrent();
  const auto calls = scheduledFor(meter, "decay");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_GE(calls[0].fireDate, before + 0.2 - 1e-6);
  EXPECT_LE(calls[0].fireDate, after + 0.2 + 1e-6);
}

// Choosing a Dot Size redraws the trace, also when the graph already had that size (the
// graph itself redraws only on a change); choosing a Trace Speed never does.
TEST_F(EditorSchedule, ADotSizeChoiceAsksForARedrawATraceSpeedChoiceDoesNot) {
  struct Row {
    const char* name;
    NSMatrix* matrix;
    NSInteger row;
    bool redraw;
  } rows[] = {
      {"the dot size shown already", view->uiDotSizeMatrix, view->uiDotSizeMatrix->selectedRow(), true},
      {"another dot size", view->uiDotSizeMatrix, 0, true},
      {"a trace speed", view->uiTraceSpeedMatrix, 0, false},
  };
  for (const Row& row : rows) {
    rig.window()->display();
    ASSERT_FALSE(view->uiKantorixGraph->needsDisplay()) << row.name;
    row.matrix->kxUserSelectRow(row.row);
    EXPECT_EQ(view->uiKantorixGraph->needsDisplay(), row.redraw) << row.name;
  }
}

// Sound back corrects a note exactly as far off as the threshold, not only further.
TEST_F(EditorSchedule, SoundBackCorrectsANoteExactlyAtTheThreshold) {
  rig.setParameterFromHost(kParam_SoundBack, 1.0f);
  rig.setParameterFromHost(kParam_SoundBackDelay, 0.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mSoundBackOnOff && view->mSoundBackDelay == 0; }));
  ASSERT_EQ(view->mSoundBackThreshold, 5);
  const struct {
    double cents;  // halfway between whole cents, so truncation decides
    bool corrected;
  } rows[] = {{-5.5, true}, {5.5, true}, {-4.5, false}, {4.5, false}};
  for (const auto& row : rows) {
    rig.setToneFrequency(0);
    view->setFrequency(float(440.0 * std::pow(2.0, row.cents / 1200.0)));
    EXPECT_EQ(rig.toneFrequency() == 440.0f, row.corrected) << row.cents << " cents";
  }
}

// The panel is asked for "kxf": a name typed without it gets it.
TEST_F(EditorSchedule, TheSavePanelRequiresTheTraceExtension) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kantorix-save-type-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 3; ++i) view->uiKantorixGraph->setNote(57, 0, YES);
  KXSavePanelScript::clear();
  KXAlertScript::clear();
  KXSavePanelScript::enqueue({(folder / "take").string(), false, true});
  view->iaSaveButton(nil);
  EXPECT_TRUE(std::filesystem::exists(folder / "take.kxf"));
  EXPECT_FALSE(std::filesystem::exists(folder / "take"));
  std::filesystem::remove_all(folder);
}

// Closing the editor cancels what it left on the run loop: the level meter's pending decay
// would otherwise keep the meter alive after the editor has gone.
TEST_F(EditorSchedule, AClosedEditorLeavesNothingScheduled) {
  rig.renderBlocks(2, {440.0, 0.5});
  KXAU_LevelMeter* meter = view->uiLevelMeter;
  ASSERT_TRUE(rig.pumpUntil([&] { return meter->decayTimer == YES; })) << "the meter was not drawn lit";
  std::weak_ptr<NSObject> weakMeter = meter->weak_from_this();
  ASSERT_EQ(scheduledFor(meter, "decay").size(), 1u);
  rig.closeEditor();
  ASSERT_TRUE(rig.weakEditor().expired()) << "the closed editor is freed at once";
  EXPECT_TRUE(weakMeter.expired()) << "a pending decay outlived the editor";
  EXPECT_TRUE(scheduledFor(meter, "decay").empty());
}

}  // namespace
