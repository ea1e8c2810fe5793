// The controls' actions, operated as a user would (the controls' own click paths), and
// their effects on the unit's parameters, the mirrors and the graph.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSData.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSValue.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Each test gets its own rig and editor. SetUp waits until the editor's mirrors hold a reference
// pitch of 440 and octave 4, so the tests start from known values and no initial update arrives
// halfway through one.
class EditorActions : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
  }
  // The modifier flags are set through a free function and outlive the fixture; a test that left
  // Shift set would shift the notes of the next one.
  void TearDown() override { KXSetCurrentModifierFlags(0); }
  // A few pitches in the trace.
  void fillTrace() {
    for (int i = 0; i < 5; ++i) view->uiKantorixGraph->setNote(57, 0, YES);
    // In a helper, a failed ASSERT returns from the helper alone and the calling test goes on, but
    // the failure is still recorded.
    ASSERT_GT(view->uiKantorixGraph->pitchIndex, 0);
  }
  EditorRig rig;
  // Handed out by the rig and not deleted here; a test may ask the same rig for a second editor.
  KantorixCocoaUIView* view = nullptr;
};

// Each row index is itself the parameter value. A click is followed through the unit's parameter,
// the view's mirror and, except for smoothing, the graph's own copy. Speed 0 and dot size 2 differ
// from the defaults (2 and 1), so a click that did nothing would fail.
TEST_F(EditorActions, MatrixRowsSendParametersAndReachTheGraph) {
  view->uiTraceSpeedMatrix->kxUserSelectRow(0);
  EXPECT_EQ(rig.parameterValue(kParam_TraceSpeed), 0.0f);
  EXPECT_EQ(view->mTraceSpeed, 0);
  EXPECT_EQ(view->uiKantorixGraph->traceSpeed, 0);

  view->uiDotSizeMatrix->kxUserSelectRow(2);
  EXPECT_EQ(rig.parameterValue(kParam_DotSize), 2.0f);
  EXPECT_EQ(view->mDotSize, 2);
  EXPECT_EQ(view->uiKantorixGraph->dotSize, 2);

  view->uiPitchSmoothingMatrix->kxUserSelectRow(2);
  EXPECT_EQ(rig.parameterValue(kParam_PitchSmoothing), 2.0f);
  EXPECT_EQ(view->params.pitchSmoothing, 2);

  view->uiRefreshDisplayMatrix->kxUserSelectRow(1);
  EXPECT_EQ(rig.parameterValue(kParam_RefreshDisplay), 1.0f);
  EXPECT_EQ(view->mRefreshDisplay, 1);
  EXPECT_EQ(view->uiKantorixGraph->refreshDisplay, 1);
}

TEST_F(EditorActions, OwnChangesAreNotHeardBack) {
  view->uiTraceSpeedMatrix->kxUserSelectRow(0);
  // Were the change delivered back, the listener would select the row again; move the
  // control away and give the listener time to (wrongly) deliver.
  view->uiTraceSpeedMatrix->selectCellAtRow(1, 0);
  rig.pumpFor(0.15);
  // A change heard back would carry the 0 sent above and pull the selection to row 0, so finding
  // row 1 shows that none came.
  EXPECT_EQ(view->uiTraceSpeedMatrix->selectedRow(), 1);
}

TEST_F(EditorActions, CheckboxAndSliders) {
  view->uiSoundBackCheckbox->performClick(nil);
  EXPECT_EQ(rig.parameterValue(kParam_SoundBack), 1.0f);
  EXPECT_TRUE(view->mSoundBackOnOff);

  view->uiReferencePitchSlider->kxUserSetValue(452);
  EXPECT_EQ(rig.parameterValue(kParam_ReferencePitch), 452.0f);
  EXPECT_EQ(view->mReferencePitch, 452);
  EXPECT_EQ(textOf(view->uiReferencePitchText), "452Hz");

  // 37 and 12 differ from the defaults of 10 and 5, so an action that sent nothing cannot pass.
  view->uiSoundBackDelaySlider->kxUserSetValue(37);
  EXPECT_EQ(rig.parameterValue(kParam_SoundBackDelay), 37.0f);
  EXPECT_EQ(view->mSoundBackDelay, 37);
  view->uiSoundBackThresholdSlider->kxUserSetValue(12);
  EXPECT_EQ(rig.parameterValue(kParam_SoundBackThreshold), 12.0f);
  EXPECT_EQ(view->mSoundBackThreshold, 12);
}

TEST_F(EditorActions, OctavePopUp) {
  // The items run from the highest octave down: octave = 7 - item, so item 0 gives 7 and item 6
  // gives 1. The first row picks octave 4, which is already in force; the rows after it prove the
  // change.
  const std::pair<int, float> table[] = {{3, 4.0f}, {0, 7.0f}, {6, 1.0f}, {5, 2.0f}};
  for (const auto& [item, octave] : table) {
    view->uiOctavePopUpButton->kxUserSelectItem(item);
    EXPECT_EQ(rig.parameterValue(kParam_Octave), octave) << "item " << item;
    EXPECT_EQ(view->mOctave, int(octave)) << "item " << item;
  }
}

TEST_F(EditorActions, DefaultsRestoreEverySettingButTheOctave) {
  view->uiOctavePopUpButton->kxUserSelectItem(5);  // octave 2
  view->uiDotSizeMatrix->kxUserSelectRow(2);
  view->uiTraceSpeedMatrix->kxUserSelectRow(0);
  view->uiPitchSmoothingMatrix->kxUserSelectRow(1);
  view->uiRefreshDisplayMatrix->kxUserSelectRow(2);
  view->uiSoundBackCheckbox->performClick(nil);
  view->uiSoundBackDelaySlider->kxUserSetValue(50);
  view->uiSoundBackThresholdSlider->kxUserSetValue(30);
  view->uiReferencePitchSlider->kxUserSetValue(421);
  // Set directly rather than through the pause button, so no pause action runs and only the flag's
  // survival is tested.
  view->mPause = YES;

  view->uiDefaultButton->performClick(nil);
  // Nothing pumps the run loop after the click, so parameters, controls, mirrors and graph must
  // all be up to date when performClick returns. This loop compares with the default table; the
  // literals further down pin the actual values.
  for (uint32_t id : kKantorixDefaultedParameters)
    EXPECT_EQ(rig.parameterValue(id), KantorixParameterDefault(id)) << "parameter " << id;
  EXPECT_EQ(rig.parameterValue(kParam_Octave), 2.0f) << "the octave stays";
  EXPECT_EQ(view->mOctave, 2);
  EXPECT_TRUE(view->mPause) << "the pause state stays";
  EXPECT_EQ(view->uiDotSizeMatrix->selectedRow(), 1);
  EXPECT_EQ(view->uiTraceSpeedMatrix->selectedRow(), 2);
  EXPECT_EQ(view->uiSoundBackCheckbox->state(), 0);
  EXPECT_EQ(view->uiReferencePitchSlider->intValue(), 440);
  EXPECT_EQ(textOf(view->uiReferencePitchText), "440Hz");
  EXPECT_FALSE(view->mSoundBackOnOff);
  EXPECT_EQ(view->mSoundBackDelay, 10);
  EXPECT_EQ(view->mSoundBackThreshold, 5);
  EXPECT_EQ(view->uiKantorixGraph->dotSize, 1);
  EXPECT_EQ(view->uiKantorixGraph->traceSpeed, 2);
}

// Shift doubles the frequency and Control halves it. With both held Shift wins: the result is 880,
// not the 440 that applying both would give.
TEST_F(EditorActions, NoteButtonsWithModifiers) {
  const std::tuple<const char*, NSUInteger, float> table[] = {
      {"plain", 0, 440.0f},
      {"Shift", NSShiftKeyMask, 880.0f},
      {"Control", NSControlKeyMask, 220.0f},
      {"Shift and Control", NSShiftKeyMask | NSControlKeyMask, 880.0f},
  };
  for (const auto& [name, flags, frequency] : table) {
    // Clears the tone left by the previous row, so an action that plays nothing reads as 0 instead
    // of an old frequency.
    rig.setToneFrequency(0);
    KXSetCurrentModifierFlags(flags);
    // Calls the action directly, so the result does not depend on the button being enabled; the
    // next test covers the click.
    view->iaNoteButton(view->uiNoteAButton);
    EXPECT_FLOAT_EQ(rig.toneFrequency(), frequency) << name;
  }
}

TEST_F(EditorActions, EnabledNoteButtonPlaysWhenClicked) {
  rig.renderBlocks(1, {0.0, 0.0});
  ASSERT_TRUE(view->uiNoteCButton->isEnabled());
  KXSetCurrentModifierFlags(0);
  view->uiNoteCButton->performClick(nil);
  // Middle C in equal temperament lies nine semitones below A: 440 * 2^(-9/12) = 261.6256, within
  // the tolerance of 261.626.
  EXPECT_NEAR(rig.toneFrequency(), 261.626f, 0.001f);
}

TEST_F(EditorActions, PauseByHandDoesNotClearUntilAOneShot) {
  fillTrace();
  view->uiPauseButton->performClick(nil);
  EXPECT_TRUE(view->mPause);
  view->uiPauseButton->performClick(nil);
  EXPECT_FALSE(view->mPause);
  EXPECT_GT(view->uiKantorixGraph->pitchIndex, 0) << "no one-shot yet: resuming keeps the trace";

  // The notification centre calls its observers before the post returns, so the checks can follow
  // without pumping the run loop.
  NSNotificationCenter::defaultCenter()->postNotificationName(KXAU_KantorixGraph::oneShotNotificationName(),
                                                              nil);
  EXPECT_TRUE(view->mPause);
  EXPECT_TRUE(view->mNeedsClear);
  EXPECT_EQ(view->uiPauseButton->state(), 1);
  view->uiPauseButton->performClick(nil);
  EXPECT_FALSE(view->mPause);
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0) << "resuming after a one-shot clears";

  // The resume above emptied the trace; without new pitches an index of 0 would prove nothing. No
  // second one-shot is posted, so this shows that the first clearing resume does not use up the
  // request.
  fillTrace();
  view->uiPauseButton->performClick(nil);
  view->uiPauseButton->performClick(nil);
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0) << "every later resume clears too";
}

TEST_F(EditorActions, OneShotWhilePausedChangesNothingAndReachesEveryEditor) {
  KantorixCocoaUIView* second = rig.openEditor();
  ASSERT_NE(second, nullptr);
  view->uiPauseButton->performClick(nil);
  ASSERT_TRUE(view->mPause);
  NSNotificationCenter::defaultCenter()->postNotificationName(KXAU_KantorixGraph::oneShotNotificationName(),
                                                              nil);
  EXPECT_TRUE(view->mPause);
  // Were the flag set here, resuming from a pause made by hand would wipe the trace.
  EXPECT_FALSE(view->mNeedsClear) << "the paused editor ignores it";
  EXPECT_TRUE(second->mPause) << "the running editor pauses";
  EXPECT_TRUE(second->mNeedsClear);
  EXPECT_EQ(second->uiPauseButton->state(), 1);
}

TEST_F(EditorActions, ClearWhilePausedStaysPaused) {
  fillTrace();
  view->uiPauseButton->performClick(nil);
  view->iaClearButton(nil);
  EXPECT_EQ(view->uiKantorixGraph->pitchIndex, 0);
  EXPECT_TRUE(view->mPause);
  // Clearing by hand empties the trace at once and leaves no request behind for the next resume.
  EXPECT_FALSE(view->mNeedsClear);
}

// Adds a private folder and scripted answers for the save panel and alerts, so that saving runs
// without a user.
class EditorSave : public EditorActions {
 protected:
  void SetUp() override {
    EditorActions::SetUp();
    // The process id keeps test programs running side by side apart, and the test name separates
    // tests within one; remove_all then drops anything left under the same name.
    folder = std::filesystem::temp_directory_path() /
             ("kantorix-editor-save-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The scripts are static and shared between tests, so an answer left unused by one test would
    // otherwise be given to the next.
    KXSavePanelScript::clear();
    KXAlertScript::clear();
  }
  void TearDown() override {
    // This override replaces the base version, so it must call it to have the modifier flags
    // reset.
    EditorActions::TearDown();
    std::filesystem::remove_all(folder);
  }
  // Also false when the file has no attributes or the key is absent or not a number, so callers
  // first check that the file was saved.
  static bool extensionHidden(const std::string& path) {
    auto attributes = NSFileManager::defaultManager()->fileAttributesAtPath(path);
    auto hidden = attributes
                      ? std::dynamic_pointer_cast<NSNumber>(attributes->objectForKey(NSFileExtensionHidden))
                      : nullptr;
    return hidden && hidden->boolValue();
  }
  std::filesystem::path folder;
};

TEST_F(EditorSave, SavesTheTraceWithAndWithoutTheHiddenExtension) {
  fillTrace();
  for (bool hide : {true, false}) {
    const std::string path = (folder / (hide ? "hidden.kxf" : "shown.kxf")).string();
    // The entry holds the chosen path, whether to hide the extension, and whether the panel is
    // confirmed; the cancel test passes false for the last.
    KXSavePanelScript::enqueue({path, hide, true});
    view->iaSaveButton(nil);
    auto saved = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(saved) << path;
    EXPECT_TRUE(saved->isEqualToData(view->uiKantorixGraph->data())) << path;
    EXPECT_EQ(extensionHidden(path), hide) << path;
  }
  EXPECT_TRUE(KXAlertScript::shownAlerts().empty());
}

// On a file system that stores no extended attributes (a ramfs that tests/support/on-ramfs.sh
// mounts for this test) the trace is still saved; only a request to hide its extension tells
// the user that it could not be honoured, and says the file was written.
TEST_F(EditorSave, ExtensionThatCannotBeHiddenIsReportedAndTheFileKept) {
  const char* noXattrs = std::getenv("KANTORIX_TEST_NO_XATTR_DIR");
  if (!noXattrs)
    GTEST_SKIP() << "needs a file system without extended attributes: run under tests/support/on-ramfs.sh";
  fillTrace();
  for (bool hide : {false, true}) {
    KXAlertScript::clear();
    const std::string path = std::string(noXattrs) + (hide ? "/hidden.kxf" : "/shown.kxf");
    KXSavePanelScript::enqueue({path, hide, true});
    // An answer is queued just for the pass that expects an alert.
    if (hide) KXAlertScript::enqueue(NSAlertFirstButtonReturn);
    view->iaSaveButton(nil);
    auto saved = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(saved) << path;
    EXPECT_TRUE(saved->isEqualToData(view->uiKantorixGraph->data())) << path;
    EXPECT_FALSE(extensionHidden(path)) << path;
    const auto alerts = KXAlertScript::shownAlerts();
    if (!hide) {
      // The message is evaluated only if the expectation fails, that is when the list has an
      // entry, so front() is never called on an empty one.
      EXPECT_TRUE(alerts.empty()) << alerts.front();
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("saved, but its extension could not be hidden"), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[0].find(path), std::string::npos) << alerts[0];
  }
}

TEST_F(EditorSave, CancelledPanelWritesNothing) {
  const std::string path = (folder / "cancelled.kxf").string();
  KXSavePanelScript::enqueue({path, false, false});
  view->iaSaveButton(nil);
  EXPECT_FALSE(std::filesystem::exists(path));
  // An empty folder also rules out a partial or temporary file under another name.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(EditorSave, FailedWriteIsLoggedAndShown) {
  std::vector<std::string> logged;
  std::mutex lock;
  // The sink captures the vector and the mutex by reference, so it must be removed before they go
  // out of scope. The lock covers lines logged from other threads.
  NSLogSink previous = NSLogSetSink([&](const std::string& message, const std::string&) {
    std::lock_guard<std::mutex> guard(lock);
    logged.push_back(message);
  });
  // The parent folder does not exist, so the panel is confirmed and it is the write itself that
  // fails.
  const std::string path = (folder / "no-such-folder" / "trace.kxf").string();
  KXSavePanelScript::enqueue({path, false, true});
  KXAlertScript::enqueue(NSAlertFirstButtonReturn);
  view->iaSaveButton(nil);
  // Restored before the first ASSERT below: a failing ASSERT returns at once and would leave the
  // sink pointing at destroyed locals.
  NSLogSetSink(previous);
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(KXAlertScript::shownAlerts().size(), 1u);
  EXPECT_NE(KXAlertScript::shownAlerts()[0].find(path), std::string::npos) << KXAlertScript::shownAlerts()[0];
  bool mentioned = false;
  for (const auto& line : logged) mentioned = mentioned || line.find(path) != std::string::npos;
  EXPECT_TRUE(mentioned) << "no log line names the file";
}

}  // namespace
