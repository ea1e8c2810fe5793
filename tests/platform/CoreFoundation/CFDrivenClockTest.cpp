// The driven clock: timers follow the time the program gives (an offline render's audio
// time), not the machine's, and a run loop's own timeout stays real time so nothing hangs
// while the clock stands still.
#include "RunLoopTestSupport.h"

#include <CoreFoundation/KXClock.h>

#include <gtest/gtest.h>

#include <vector>

using namespace kxtest;

namespace {

class DrivenClock : public ::testing::Test {
 protected:
  void TearDown() override { KXClockEndDriven(); }
};

TEST_F(DrivenClock, TimersFireAtTheGivenTimesOnly) {
  onFreshThread([] {
    KXClockBeginDriven();
    ASSERT_TRUE(KXClockIsDriven());
    const CFAbsoluteTime start = now();
    std::vector<double> firedAt;
    auto timer = makeTimer(start + 0.2, 0.2, [&](CFRunLoopTimerRef) { firedAt.push_back(now() - start); });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    // Real time passes in the run, the clock does not: nothing fires and the run times out.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(now(), start);
    EXPECT_TRUE(firedAt.empty());
    // Steps of 0.05 s to 1.0 s (plus a microsecond, as the offline render steps).
    for (int step = 1; step <= 20; ++step) {
      KXClockAdvanceDriven(step * 0.05 + 1e-6);
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    }
    ASSERT_EQ(firedAt.size(), 5u);
    for (size_t i = 0; i < firedAt.size(); ++i) EXPECT_NEAR(firedAt[i], 0.2 * (i + 1), 2e-6) << i;
    // The clock never goes back.
    KXClockAdvanceDriven(0.5);
    EXPECT_NEAR(now() - start, 1.0, 2e-6);
    CFRunLoopTimerInvalidate(timer.get());
  });
}

TEST_F(DrivenClock, EndingContinuesFromTheDrivenTime) {
  KXClockBeginDriven();
  const CFAbsoluteTime start = now();
  KXClockAdvanceDriven(100);
  KXClockEndDriven();
  EXPECT_FALSE(KXClockIsDriven());
  const CFAbsoluteTime after = now();
  EXPECT_GE(after, start + 100 - 1e-6);
  EXPECT_LT(after, start + 100 + kGenerousSeconds);
  // And it moves again.
  KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, 0.01, false);
  EXPECT_GT(now(), after);
}

}  // namespace
