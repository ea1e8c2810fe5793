#include "PacedRenderThread.h"

#include "DenormalGuard.h"
#include "ThreadCpuTime.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kAheadHigh{40};
constexpr std::chrono::milliseconds kAheadLow{10};

}  // namespace

PacedRenderThread::PacedRenderThread(RenderEngine& engine, bool fast)
    : engine_(engine), fast_(fast), thread_([this] { run(); }) {}

PacedRenderThread::~PacedRenderThread() {
  engine_.requestStop();
  join();
}

void PacedRenderThread::join() {
  if (thread_.joinable()) thread_.join();
}

void PacedRenderThread::run() {
  enableFlushDenormalsToZero();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double rate = engine_.format().rate;
  while (!engine_.finished()) {
    engine_.renderCall();
    if (fast_) continue;
    // Render ahead of the clock by up to kAheadHigh, then sleep until only kAheadLow is left:
    // a few render calls per wake-up rather than one, since each wake-up costs the thread more
    // than a render call does. The audio stays within 40 ms of real time.
    auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(engine_.framesRendered()) / rate));
    if (due - Clock::now() > kAheadHigh) std::this_thread::sleep_until(due - kAheadLow);
  }
  cpuSeconds_.store(callingThreadCpuSeconds(), std::memory_order_release);
}
