#include "RunLoopWaker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <CoreFoundation/KXClock.h>

#include <climits>
#include <cmath>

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

int64_t monotonicNowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {
// The driven clock. Only the main thread changes it; any thread reads it. gOffsetNs is
// stored before gDriven is cleared (release), so a reader that sees the clock undriven
// (acquire) also sees the offset it continues from.
std::atomic<bool> gDriven{false};
std::atomic<int64_t> gDrivenStartNs{0};
std::atomic<int64_t> gDrivenNs{0};
std::atomic<int64_t> gOffsetNs{0};  // clock minus monotonic clock while not driven
}  // namespace

int64_t steadyNowNs() {
  if (gDriven.load(std::memory_order_acquire)) return gDrivenNs.load(std::memory_order_acquire);
  return monotonicNowNs() + gOffsetNs.load(std::memory_order_acquire);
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
    return ClockBase{static_cast<double>(wall.tv_sec) - 978307200.0 + wall.tv_nsec * 1e-9, monotonicNowNs()};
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

using namespace kx::cf;

extern "C" {

void KXClockBeginDriven(void) {
  if (gDriven.load(std::memory_order_acquire)) return;
  const int64_t now = steadyNowNs();
  gDrivenStartNs.store(now, std::memory_order_relaxed);
  gDrivenNs.store(now, std::memory_order_release);
  gDriven.store(true, std::memory_order_release);
}

void KXClockAdvanceDriven(CFTimeInterval seconds) {
  if (!gDriven.load(std::memory_order_acquire) || !(seconds > 0) || seconds > 1e9) return;
  const int64_t to = gDrivenStartNs.load(std::memory_order_relaxed) + static_cast<int64_t>(std::llround(seconds * 1e9));
  if (to > gDrivenNs.load(std::memory_order_relaxed)) gDrivenNs.store(to, std::memory_order_release);
}

void KXClockEndDriven(void) {
  if (!gDriven.load(std::memory_order_acquire)) return;
  gOffsetNs.store(gDrivenNs.load(std::memory_order_acquire) - monotonicNowNs(), std::memory_order_release);
  gDriven.store(false, std::memory_order_release);
}

Boolean KXClockIsDriven(void) { return gDriven.load(std::memory_order_acquire); }

}  // extern "C"
