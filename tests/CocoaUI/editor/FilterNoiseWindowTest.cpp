// The "Filter noise" check box in a real window under the test X server: the pointer resting
// on it shows what it does; a click turns the filter on and is remembered for the user.
#include "EditorRig.h"
#include "XdotoolWindow.h"

#include "KantorixEditorDefaults.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "TestDisplay.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// The steps depend on their order: the private settings folder is in place before the rig opens an
// editor, and the tip is checked before the click, which takes it away.
TEST(EditorRealWindow, FilterNoiseShowsItsTipAndIsClicked) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  std::string config = std::string(KANTORIX_BINARY_DIR) + "/tmp";
  // The result is ignored because the folder may already exist; if it could not be made, mkdtemp
  // fails below.
  mkdir(config.c_str(), 0755);
  config += "/kx-filter-window-XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so from here config names the new folder.
  ASSERT_NE(mkdtemp(config.data()), nullptr);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  NSUserDefaults::resetStandardUserDefaults();

  EditorRig rig(false);
  ASSERT_TRUE(NSApp->kxHasDisplay()) << "SDL could not open display " << std::getenv("DISPLAY");
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  NSButton* box = view->uiFilterNoiseCheckbox;
  ASSERT_NE(box, nullptr);
  NSWindow* window = rig.window();
  // The window is looked up by its title, so the process id keeps test processes running at once
  // apart.
  const std::string title = "KantorixFilterTest-" + std::to_string(getpid());
  window->setTitle(title);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));

  const std::string xid = findXWindow(rig, title);
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the editor's window";

  // The check box's square, in xdotool's coordinates (pixels from the content's top left).
  const NSRect r = box->convertRectToView(box->bounds(), nullptr);
  const double height = window->contentView()->frame().size.height;
  // Views count y from the bottom, xdotool from the top: with height 696, a box at y 100 and 18
  // high gives 696 - 109 = 587. No scale is applied, so a point must equal a pixel.
  const std::string at = std::to_string(int(r.origin.x + 8)) + " " +
                         std::to_string(int(height - (r.origin.y + r.size.height / 2)));
  const std::string w = " --window " + xid + " ";

  // Going to the corner first makes the second move a real motion onto the box, wherever the
  // pointer was.
  const bool shown = actUntil(rig, "xdotool mousemove" + w + "5 5 sleep 0.1 mousemove" + w + at,
                              [&] { return window->kxShownToolTip() != nil; });
  ASSERT_TRUE(shown) << "no tip after resting on the check box at " << at;
  EXPECT_EQ(window->kxShownToolTip()->str(), box->toolTip()->str());

  const bool on =
      actUntil(rig, "xdotool mousemove" + w + at + " click 1", [&] { return view->mFilterNoise != NO; });
  EXPECT_TRUE(on) << "the click did not arrive at " << at;
  EXPECT_EQ(window->kxShownToolTip(), nil) << "the click takes the tip away";
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->boolForKey(kKantorixDefaultFilterNoise));
  NSUserDefaults::resetStandardUserDefaults();
  [[maybe_unused]] int rc = std::system(("rm -rf '" + config + "'").c_str());
}

}  // namespace
