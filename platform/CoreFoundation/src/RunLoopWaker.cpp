#include "RunLoopWaker.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <CoreFoundation/KXClock.h>

#include <climits>
#include <cmath>

namespace kx::cf {

RunLoopWaker::RunLoopWaker() { sem_init(&wakeUp_, 0, 0); }

RunLoopWaker::~RunLoopWaker() { sem_destroy(&wakeUp_); }

// The sleeper marks itself, then looks at the word once more; a waker moves the word, then
// looks at the mark (all sequentially consistent). So either the sleeper sees the move and
// does not sleep, or the waker sees the mark and posts. Posts left over from earlier wakes
// only make a later wait return early, which is fine: the run loop re-checks its work.
void RunLoopWaker::wait(uint32_t ticket, int64_t timeoutNs) {
  if (timeoutNs <= 0) return;
  sleeping_.store(true, std::memory_order_seq_cst);
  if (seq_.load(std::memory_order_seq_cst) == ticket) {
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const int64_t end = static_cast<int64_t>(until.tv_sec) * 1000000000 + until.tv_nsec + timeoutNs;
    until.tv_sec = static_cast<time_t>(end / 1000000000);
    until.tv_nsec = static_cast<long>(end % 1000000000);
    while (sem_clockwait(&wakeUp_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {}
  }
  sleeping_.store(false, std::memory_order_seq_cst);
  while (sem_trywait(&wakeUp_) == 0) {}
}

void RunLoopWaker::wake() {
  seq_.fetch_add(1, std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_seq_cst)) sem_post(&wakeUp_);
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
  const int64_t to =
      gDrivenStartNs.load(std::memory_order_relaxed) + static_cast<int64_t>(std::llround(seconds * 1e9));
  if (to > gDrivenNs.load(std::memory_order_relaxed)) gDrivenNs.store(to, std::memory_order_release);
}

void KXClockEndDriven(void) {
  if (!gDriven.load(std::memory_order_acquire)) return;
  gOffsetNs.store(gDrivenNs.load(std::memory_order_acquire) - monotonicNowNs(), std::memory_order_release);
  gDriven.store(false, std::memory_order_release);
}

Boolean KXClockIsDriven(void) { return gDriven.load(std::memory_order_acquire); }

}  // extern "C"
