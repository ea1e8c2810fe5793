// Live input from a microphone through SDL2's audio capture, which reaches PipeWire,
// PulseAudio and ALSA (whichever the desktop runs) with nothing to set up. SDL's capture
// callback only pushes into a lock-free ring and counts what does not fit (an overrun); the
// host's own render thread takes the samples from the ring as they come and renders them, and
// counts an underrun each time the device stops delivering for longer than a few periods.
#pragma once

#include "RenderEngine.h"
#include "SampleRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MicCapture {
 public:
  // The capture devices SDL knows, and the name of its audio driver ("pulseaudio", "alsa",
  // "pipewire"). Throws HostError when SDL's audio cannot start.
  static std::vector<std::string> listDevices(std::string* driver = nullptr);

  // Opens `device` (empty: the default input) for 32-bit float capture at `rate` Hz (0: the
  // device's own) with `channels` channels. Throws HostError. Nothing is captured until start().
  MicCapture(const std::string& device, double rate, uint32_t channels);
  ~MicCapture();  // stops and closes
  MicCapture(const MicCapture&) = delete;
  MicCapture& operator=(const MicCapture&) = delete;

  double rate() const { return rate_; }
  uint32_t channels() const { return channels_; }
  // "the default input" or "'NAME'", with the driver.
  const std::string& description() const { return description_; }

  // [main thread] Starts the device and the render thread that feeds `engine` from it.
  void start(RenderEngine& engine);
  // [main thread] Stops the device, then the render thread once it has rendered what was
  // captured; no callback runs after it returns.
  void stop();

  // [main thread] True once SDL has given the device up (unplugged, or its sound server gone):
  // from then on SDL feeds the callback silence, which would pass for a quiet take.
  bool deviceLost() const;

  // [any thread] Relaxed counts, reported at exit.
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // CPU seconds of the render thread, known once stopped; negative before.
  double renderCpuSeconds() const { return renderCpuSeconds_.load(std::memory_order_acquire); }

 private:
  static void captured(void* self, unsigned char* stream, int bytes);  // [capture thread]
  void renderLoop();                                                   // [render thread]

  uint32_t device_ = 0;  // SDL_AudioDeviceID
  double rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t period_ = 0;   // frames per capture callback
  bool started_ = false;  // [main thread]
  std::string description_;
  std::unique_ptr<SampleRing> ring_;
  RenderEngine* engine_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};  // release/acquire: the render thread ends on it
  std::atomic<uint64_t> overruns_{0};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<double> renderCpuSeconds_{-1};
};
