// The editor as a host opens it through the library: the view the factory returns for the
// real KantorixAU unit, offscreen, and a clear problem for a unit that names no editor.
#include <AUHost/AUHostEditor.h>

#include <AppKit/NSApplication.h>
#include "KantorixContract.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kBundle = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

TEST(AUHostEditor, TheFactoryGivesAViewBoundToTheUnit) {
  NSApplication::setHeadless(true);
  NSApplication::sharedApplication();
  auhost::ComponentInfo info;
  ASSERT_EQ(auhost::openBundle(kBundle, kAudioUnitType_Effect, &info), "");
  auhost::Unit unit;
  ASSERT_EQ(unit.open(info.component), noErr);
  ASSERT_EQ(unit.setFloatFormat({44100, 1, false}), noErr);
  ASSERT_EQ(unit.initialize(), noErr);
  auhost::EditorView editor = auhost::openEditorView(unit, NSMakeSize(400, 300));
  ASSERT_TRUE(editor) << editor.problem;
  EXPECT_EQ(editor.problem, "");
  EXPECT_EQ(editor.factoryClass, "KantorixCocoaUI");
  EXPECT_GT(editor.view->frame().size.width, 0);
  // Bound: the editor has set the unit's tap callback.
  void* callback = nullptr;
  EXPECT_EQ(unit.getProperty(kKantorixProperty_Callback, &callback), noErr);
  EXPECT_NE(callback, nullptr);
}

TEST(AUHostEditor, NoUnitMeansNoView) {
  auhost::EditorView editor = auhost::openEditorView(nullptr, NSMakeSize(400, 300));
  EXPECT_FALSE(editor);
  EXPECT_EQ(editor.problem, "no unit is loaded");
}

}  // namespace
