#include "RunLoopWaker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace kx::cf {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word must be a plain 32-bit word");

void RunLoopWaker::wait(uint32_t ticket, int64_t timeoutNs) {
  if (timeoutNs <= 0) return;
  struct timespec timeout;
  timeout.tv_sec = static_cast<time_t>(timeoutNs / 1000000000);
  timeout.tv_nsec = static_cast<long>(timeoutNs % 1000000000);
  // Returns at once (EAGAIN) when the word already moved past the ticket; spurious
  // returns are fine because the run loop re-checks its work.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&seq_), FUTEX_WAIT_PRIVATE, ticket, &timeout, nullptr, 0);
}

void RunLoopWaker::wake() {
  seq_.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&seq_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

int64_t steadyNowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {
struct ClockBase {
  double absolute;  // seconds since 2001-01-01 at `steady`
  int64_t steady;
};
const ClockBase& clockBase() {
  static const ClockBase base = [] {
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    return ClockBase{static_cast<double>(wall.tv_sec) - 978307200.0 + wall.tv_nsec * 1e-9, steadyNowNs()};
  }();
  return base;
}
}  // namespace

double absoluteNow() { return steadyNsToAbsolute(steadyNowNs()); }

int64_t absoluteToSteadyNs(double absoluteTime) {
  const ClockBase& base = clockBase();
  if (absoluteTime != absoluteTime) return kDistantFutureNs;  // NaN: never
  const double ns = static_cast<double>(base.steady) + (absoluteTime - base.absolute) * 1e9;
  if (ns >= static_cast<double>(kDistantFutureNs)) return kDistantFutureNs;
  if (ns <= 0) return 0;
  return static_cast<int64_t>(ns);
}

double steadyNsToAbsolute(int64_t ns) {
  const ClockBase& base = clockBase();
  return base.absolute + static_cast<double>(ns - base.steady) * 1e-9;
}

}  // namespace kx::cf
