#include "DisplaysBundle.h"

#include <AppKit/NSApplication.h>
#include <Foundation/NSBundle.h>

namespace displays_test {

void loadDisplaysBundle() {
  static const bool loaded = [] {
    NSApplication::setHeadless(YES);
    auto bundle = NSBundle::bundleWithPath(KANTORIX_DISPLAYS_TEST_BUNDLE);
    return bundle && bundle->load();
  }();
  ASSERT_TRUE(loaded) << "cannot load " << KANTORIX_DISPLAYS_TEST_BUNDLE;
}

bool runUntil(const std::string& mode, const std::function<bool()>& condition, double limitSeconds) {
  auto limit = NSDate::dateWithTimeIntervalSinceNow(limitSeconds);
  auto application = NSApplication::sharedApplication();
  while (!condition()) {
    if (limit->timeIntervalSinceNow() <= 0) return false;
    // The application's own event loop in that mode, as a host or a modal panel runs it.
    application->kxRunFor(0.02, mode);
  }
  return true;
}

}  // namespace displays_test
