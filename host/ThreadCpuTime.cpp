/*
 * Reads a thread's CPU clock as seconds plus nanoseconds in one double; -1 stands for failure,
 * since a real reading is never negative.
 */
#include "ThreadCpuTime.h"

#include <time.h>

namespace {

double secondsOf(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

double callingThreadCpuSeconds() { return secondsOf(CLOCK_THREAD_CPUTIME_ID); }

double threadCpuSeconds(pthread_t thread) {
  clockid_t clock;
  if (pthread_getcpuclockid(thread, &clock) != 0) return -1;
  return secondsOf(clock);
}
