#include "PacedRenderThread.h"

#include "DenormalGuard.h"

#include <chrono>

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
    // Sleep until the audio rendered so far is due; short calls add up before a sleep.
    auto due = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(engine_.framesRendered()) / rate));
    if (due - Clock::now() > std::chrono::milliseconds(2)) std::this_thread::sleep_until(due);
  }
}
