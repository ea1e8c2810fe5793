// Closing the editor: the view leaves its window, is freed, and unbinds itself from the
// unit, also while the render thread is calling it. Run under ThreadSanitizer and
// LeakSanitizer (the tsan and asan builds) for the race and the leaks.
#include "EditorRig.h"

#include <AppKit/NSButton.h>
#include <gtest/gtest.h>

namespace {

TEST(EditorTeardown, ClosingFreesTheViewAndClearsTheCallback) {
  EditorRig rig;
  ASSERT_NE(rig.openEditor(), nullptr);
  rig.renderBlocks(2, {440.0, 0.5});
  rig.closeEditor();
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.weakEditor().expired(); })) << "the closed editor was not freed";
  EXPECT_EQ(rig.callbackProperty(), nullptr);
  EXPECT_EQ(rig.callbackUserDataProperty(), nullptr);
}

TEST(EditorTeardown, ClosingWhileAudioRenders) {
  EditorRig rig;
  for (int round = 0; round < 5; ++round) {
    ASSERT_NE(rig.openEditor(), nullptr) << "round " << round;
    rig.startRendering({330.0, 0.4});
    const size_t index = size_t(round);
    // Blocks are flowing into the view.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.editor(index)->mIsNoteButtonEnabled; })) << "round " << round;
    rig.closeEditor(index);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.weakEditor(index).expired(); })) << "round " << round;
    EXPECT_EQ(rig.callbackProperty(), nullptr) << "round " << round;
    EXPECT_EQ(rig.callbackUserDataProperty(), nullptr) << "round " << round;
    // Rendering goes on with nobody to call.
    rig.pumpFor(0.05);
    rig.stopRendering();
  }
}

TEST(EditorTeardown, AnEditorShownAgainWatchesTheStreamAgain) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  std::shared_ptr<NSView> keep = rig.weakEditor().lock();
  rig.closeEditor();
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 100, 100));
  window->setContentView(keep);
  rig.renderBlocks(1, {440.0, 0.5});
  ASSERT_TRUE(view->mIsNoteButtonEnabled);
  EXPECT_TRUE(rig.pumpUntil([&] { return !view->mIsNoteButtonEnabled; })) << "the watchdog did not restart";
  window->close();
  window.reset();  // a closed window keeps its content view for showing it again
  keep.reset();
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.weakEditor().expired(); }));
}

// The host disposes of the unit first: the editor's stream watchdog and a note button still
// write to the unit they were given, which refuses, and the editor closes cleanly. Run under
// AddressSanitizer for the reads of the disposed unit.
TEST(EditorTeardown, TheUnitDisposedBeforeItsEditor) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  rig.renderBlocks(2, {440.0, 0.5});
  ASSERT_TRUE(view->mIsNoteButtonEnabled);
  rig.disposeUnit();
  EXPECT_TRUE(rig.pumpUntil([&] { return !view->mIsNoteButtonEnabled; })) << "the watchdog did not run";
  view->enableNoteButtons(YES);
  view->uiNoteCButton->performClick(nil);
  rig.pumpFor(0.05);
  rig.closeEditor();
  EXPECT_TRUE(rig.pumpUntil([&] { return rig.weakEditor().expired(); })) << "the closed editor was not freed";
}

}  // namespace
