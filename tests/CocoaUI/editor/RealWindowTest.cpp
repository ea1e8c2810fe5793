// The editor in a real window under the test X server, operated with xdotool while audio
// renders: what a person does.
#include "EditorRig.h"
#include "XdotoolWindow.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <gtest/gtest.h>

#include "CommandOutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The centre of a view in xdotool's window coordinates (pixels from the content's top left).
std::string centreOf(NSView* view, NSView* content) {
  const NSRect r = view->convertRectToView(view->bounds(), nullptr);
  const int x = int(r.origin.x + r.size.width / 2);
  const int y = int(content->frame().size.height - (r.origin.y + r.size.height / 2));
  return std::to_string(x) + " " + std::to_string(y);
}

TEST(EditorRealWindow, PauseAndTraceSpeedOperatedWithTheMouse) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  setenv("DISPLAY", display, 1);
  EditorRig rig(false);
  ASSERT_TRUE(NSApp->kxHasDisplay()) << "SDL could not open display " << display;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  NSWindow* window = rig.window();
  const std::string title = "KantorixEditorTest-" + std::to_string(getpid());
  window->setTitle(title);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  rig.startRendering({392.0, 0.4});
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mIsNoteButtonEnabled; }));

  const std::string xid = findXWindow(rig, title);
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the editor's window";

  NSView* content = window->contentView();
  const std::string pause = centreOf(view->uiPauseButton, content);
  const NSRect fastRow = view->uiTraceSpeedMatrix->rectOfRow(0);
  const NSRect fast = view->uiTraceSpeedMatrix->convertRectToView(fastRow, nullptr);
  const std::string fastPoint = std::to_string(int(fast.origin.x + 12)) + " " +
                                std::to_string(int(content->frame().size.height - (fast.origin.y + fast.size.height / 2)));
  std::atomic<bool> acted{false};
  std::thread user([&] {
    const std::string w = " --window " + xid + " ";
    commandOutput("xdotool mousemove" + w + pause + " click 1");
    commandOutput("sleep 0.2; xdotool mousemove" + w + fastPoint + " click 1");
    acted = true;
  });
  const bool done = rig.pumpUntil([&] { return acted.load() && view->mPause && view->mTraceSpeed == 0; }, 30);
  user.join();
  rig.stopRendering();
  EXPECT_TRUE(done) << "the clicks did not arrive: pause at " << pause << ", Fast at " << fastPoint;
  EXPECT_EQ(view->uiPauseButton->state(), 1);
  EXPECT_TRUE(view->mPause);
  EXPECT_EQ(rig.parameterValue(kParam_TraceSpeed), 0.0f);
  EXPECT_TRUE(window->writePNG(std::string(KANTORIX_BINARY_DIR) + "/editor-real-window.png"));
}

}  // namespace
