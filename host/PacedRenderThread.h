// The render thread for file and demo input: calls the engine one render call after another,
// either at the pace of real time (the audio clock is the steady clock) or as fast as it can.
#pragma once

#include "RenderEngine.h"

#include <atomic>
#include <thread>

class PacedRenderThread {
 public:
  PacedRenderThread(RenderEngine& engine, bool fast);
  ~PacedRenderThread();  // asks the engine to stop and joins
  PacedRenderThread(const PacedRenderThread&) = delete;
  PacedRenderThread& operator=(const PacedRenderThread&) = delete;

  void join();
  // CPU seconds the render thread used, known once it has been joined; negative before.
  double cpuSeconds() const { return cpuSeconds_.load(std::memory_order_acquire); }

 private:
  void run();  // [render thread]

  RenderEngine& engine_;
  bool fast_;
  // Stored by the render thread as it ends (release), read by the main thread (acquire).
  std::atomic<double> cpuSeconds_{-1};
  std::thread thread_;
};
