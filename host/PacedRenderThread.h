// The render thread for file and demo input: calls the engine one render call after another,
// either at the pace of real time (the audio clock is the steady clock) or as fast as it can.
#pragma once

#include "RenderEngine.h"

#include <thread>

class PacedRenderThread {
 public:
  PacedRenderThread(RenderEngine& engine, bool fast);
  ~PacedRenderThread();  // asks the engine to stop and joins
  PacedRenderThread(const PacedRenderThread&) = delete;
  PacedRenderThread& operator=(const PacedRenderThread&) = delete;

  void join();

 private:
  void run();  // [render thread]

  RenderEngine& engine_;
  bool fast_;
  std::thread thread_;
};
