// The sleep/wake word of a run loop: a sequence number, and a semaphore the sleeping loop
// waits on. Waking is lock-free and allocation-free (one atomic add, and a sem_post only
// while the loop sleeps, which never blocks), so any thread, the render thread included,
// may wake a run loop.
#ifndef KANTORIX_CF_RUN_LOOP_WAKER_H
#define KANTORIX_CF_RUN_LOOP_WAKER_H

#include <semaphore.h>

#include <atomic>
#include <cstdint>

namespace kx::cf {

class RunLoopWaker {
 public:
  RunLoopWaker();
  ~RunLoopWaker();
  RunLoopWaker(const RunLoopWaker&) = delete;
  RunLoopWaker& operator=(const RunLoopWaker&) = delete;
  // [any thread] Taken before checking for work; a wake after this makes wait() return at once.
  uint32_t ticket() const { return seq_.load(std::memory_order_acquire); }
  // [run loop thread] Sleeps until woken after `ticket` was taken, or for up to timeoutNs.
  void wait(uint32_t ticket, int64_t timeoutNs);
  // [any thread]
  void wake();

 private:
  std::atomic<uint32_t> seq_{0};
  std::atomic<bool> sleeping_{false};  // [run loop thread] set around the wait
  sem_t wakeUp_;
};

// The run loop's clock in nanoseconds: the monotonic clock, or the driven clock of KXClock.h.
// Timer dates are on it.
int64_t steadyNowNs();
// The monotonic clock itself, for timeouts and waits that are real time whatever the clock.
int64_t monotonicNowNs();

// Absolute time follows the monotonic clock from the wall-clock reading taken when the
// library started, so timer dates never jump when the system clock is set, and equal
// dates map to equal instants.
double absoluteNow();
int64_t absoluteToSteadyNs(double absoluteTime);  // clamped to [0, kDistantFutureNs]
double steadyNsToAbsolute(int64_t ns);
constexpr int64_t kDistantFutureNs = INT64_MAX / 4;

}  // namespace kx::cf

#endif
