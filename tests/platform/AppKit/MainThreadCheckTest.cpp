// The debug-build check at the main-thread entry points: a call from another thread stops the
// program with the function's name, the same call on the main thread goes through. Only a
// build without NDEBUG (asan, tsan) has the check; elsewhere the test is skipped.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <AppKit/NSButton.h>
#include <Foundation/KXMainThread.h>

#include <functional>
#include <thread>

namespace {

[[maybe_unused]] void onAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

struct EntryPoint {
  const char* name;  // what the report names
  std::function<void()> call;
};

TEST(MainThreadCheckDeathTest, AnEntryPointCalledOffTheMainThreadIsReported) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled only without NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto window = makeWindow({40, 30});
  auto view = makeDrawingView(NSMakeRect(0, 0, 40, 30));
  window->setContentView(view);
  auto button = std::static_pointer_cast<NSButton>(
      NSObject::alloc<NSButton>()->initWithFrame(NSMakeRect(0, 0, 10, 10)));
  int sent = 0;
  const SEL action("iaPoke:", [&sent](NSObject*, const id&) { ++sent; });
  const EntryPoint entries[] = {
      {"NSView::setNeedsDisplay", [&] { view->setNeedsDisplay(YES); }},
      {"NSView::display", [&] { view->display(); }},
      {"NSWindow::display", [&] { window->display(); }},
      {"NSWindow::initWithContentRect",
       [] { NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 5, 5)); }},
      {"NSControl::sendAction", [&] { button->sendAction(action, window); }},
  };
  for (const EntryPoint& entry : entries) {
    EXPECT_DEATH(onAnotherThread(entry.call), std::string(entry.name) + ".*called off the main thread")
        << entry.name;
    entry.call();  // and on the main thread it simply runs
  }
  EXPECT_EQ(sent, 1) << "only the main thread's action arrived";
#endif
}

}  // namespace
