// A signal that ends kantorix-host at once says whether its outputs were written: closing can
// still wait after they are (libjack's client close, when its own thread has died), and a user
// who then presses Ctrl-C twice was told "no output written" of a take already on disk.
#include "StopSignals.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

TEST(StopSignalsDeathTest, TheLastWordSaysWhetherTheOutputsWereWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installStopSignals();
        ::raise(SIGTERM);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "stopped by a signal; no output written");
  EXPECT_EXIT(
      {
        installStopSignals();
        noteOutputsWritten();
        StopWatch watching;
        ::raise(SIGINT);  // the clean stop asked for, which closing does not look at
        ::raise(SIGINT);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "stopped by a signal after the outputs were written");
}

}  // namespace
