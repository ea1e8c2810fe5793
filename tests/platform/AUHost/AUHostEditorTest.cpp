// The editor as a host opens it through the library: the view the factory returns for the
// real KantorixAU unit, offscreen, and a clear problem for a unit that names no editor.
#include <AUHost/AUHostEditor.h>

#include <AppKit/NSApplication.h>
#include <Foundation/NSData.h>
#include <Foundation/NSValue.h>
#include "KantorixContract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kBundle = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// The real KantorixAU, mono at 44.1 kHz and initialised, and its editor's view, offscreen.
class AUHostEditor : public ::testing::Test {
 protected:
  void open() {
    NSApplication::setHeadless(true);
    NSApplication::sharedApplication();
    auhost::ComponentInfo info;
    ASSERT_EQ(auhost::openBundle(kBundle, kAudioUnitType_Effect, &info), "");
    ASSERT_EQ(unit.open(info.component), noErr);
    ASSERT_EQ(unit.setFloatFormat({44100, 1, false}), noErr);
    ASSERT_EQ(unit.initialize(), noErr);
    editor = auhost::openEditorView(unit, NSMakeSize(400, 300));
    ASSERT_TRUE(editor) << editor.problem;
  }
  auhost::Unit unit;
  auhost::EditorView editor;
};

TEST_F(AUHostEditor, TheFactoryGivesAViewBoundToTheUnit) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(editor.problem, "");
  EXPECT_EQ(editor.factoryClass, "KantorixCocoaUI");
  EXPECT_GT(editor.view->frame().size.width, 0);
  // Bound: the editor has set the unit's tap callback.
  void* callback = nullptr;
  EXPECT_EQ(unit.getProperty(kKantorixProperty_Callback, &callback), noErr);
  EXPECT_NE(callback, nullptr);
}

// What a host finds in the editor's view tree without its headers.
TEST_F(AUHostEditor, ControlsAndViewsAreFoundThroughTheViewTree) {
  ASSERT_NO_FATAL_FAILURE(open());
  NSView* root = editor.view.get();

  // The twelve note buttons by their action and pitch-class tag; nothing beyond them.
  for (NSInteger pitchClass = 0; pitchClass < 12; ++pitchClass) {
    NSControl* button = auhost::findControl(root, "iaNoteButton:", pitchClass);
    ASSERT_NE(button, nullptr) << "pitch class " << pitchClass;
    EXPECT_EQ(button->tag(), pitchClass);
  }
  EXPECT_EQ(auhost::findControl(root, "iaNoteButton:", 12), nullptr);
  EXPECT_EQ(auhost::findControl(root, "noSuchAction:", 0), nullptr);
  // A setting control carries its parameter's ID as the tag.
  EXPECT_NE(auhost::findControl(root, "iaMatrixChanged:", kParam_TraceSpeed), nullptr);

  NSView* indicator = auhost::findViewOfClass(root, "KXAU_StatusIndicator");
  ASSERT_NE(indicator, nullptr);
  auto count = std::dynamic_pointer_cast<NSNumber>(indicator->accessibilityValue());
  ASSERT_NE(count, nullptr);
  EXPECT_GE(count->intValue(), 0);
  EXPECT_EQ(auhost::findViewOfClass(root, "NoSuchView"), nullptr);
  EXPECT_EQ(auhost::findViewOfClass(root, "NSView"), root) << "every view is an NSView";

  // The graph takes a trace through its registered action and says how many columns it holds.
  NSView* graph = auhost::findViewOfClass(root, "KXAU_KantorixGraph");
  ASSERT_NE(graph, nullptr);
  std::vector<unsigned char> trace = {'K', 'X', 'F', 'F'};
  trace.resize(32, 0);
  for (int column = 0; column < 5; ++column) trace.insert(trace.end(), {9, 0});
  EXPECT_TRUE(
      auhost::performRegisteredAction(graph, "setData:", NSData::dataWithBytes(trace.data(), trace.size())));
  auto columns = std::dynamic_pointer_cast<NSNumber>(graph->accessibilityValue());
  ASSERT_NE(columns, nullptr);
  EXPECT_EQ(columns->intValue(), 5);
  EXPECT_FALSE(auhost::performRegisteredAction(graph, "noSuchAction:", nil));
  EXPECT_FALSE(auhost::performRegisteredAction(nullptr, "setData:", nil));
}

TEST(AUHostEditorAbsent, NoUnitMeansNoView) {
  auhost::EditorView editor = auhost::openEditorView(nullptr, NSMakeSize(400, 300));
  EXPECT_FALSE(editor);
  EXPECT_EQ(editor.problem, "no unit is loaded");
}

}  // namespace
