// A window closed while the process exits: a host that keeps its plug-in editors in a global
// (or closes them from an exit handler) tears them down after the exit handlers registered
// later than it have run, the stand-ins' own function-local objects among them. The shared
// application, the window list and the other process-wide objects must still be there.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>

#include <cstdlib>
#include <memory>

namespace {

std::shared_ptr<NSWindow>& heldWindow() {
  static auto* window = new std::shared_ptr<NSWindow>;
  return *window;
}

// What an editor's teardown does: a last redraw of what changed, then the window closed.
void closeTheHeldWindow() {
  auto& window = heldWindow();
  window->contentView()->setNeedsDisplay(YES);
  NSApplication::sharedApplication()->kxRunFor(0.01, NSDefaultRunLoopMode);
  window->close();
  window.reset();
  std::_Exit(0);  // reached only when the teardown went through
}

TEST(ExitTeardownDeathTest, AWindowClosedFromAnExitHandler) {
  // A fresh process, so that the exit handler is registered before any of the stand-ins'
  // objects exist, as a host's global is made before it loads a plug-in.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(closeTheHeldWindow);
        auto view = makeDrawingView(NSMakeRect(0, 0, 40, 30));
        heldWindow() = makeWindow({40, 30});
        heldWindow()->setContentView(view);
        heldWindow()->makeKeyAndOrderFront(nil);
        heldWindow()->display();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
