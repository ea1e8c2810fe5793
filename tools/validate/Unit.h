// An instance of the component under test, and a host-side renderer that feeds it input
// through the render callback and gives it output buffers, as a host does.
#pragma once

#include <AUHost/AUHost.h>

#include "KantorixContract.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kxv {

using auhost::makeFormat;
using auhost::SampleFormat;

std::string statusText(OSStatus status);

// An instance of the component under test (AUHost's), opened through the entry point given
// or, by default, as a host opens it: through the factory when the component has one, else
// through its component entry.
class Unit : public auhost::Unit {
 public:
  OSStatus open(AudioComponent component, auhost::EntryPoint entry = auhost::EntryPoint::standard) {
    return auhost::Unit::open(component, entry);
  }
};

// The Kantorix editor link, when the unit has it: a tap callback that records every block.
class TapRecorder {
 public:
  static constexpr AudioUnitPropertyID kCallback = kKantorixProperty_Callback;
  static constexpr AudioUnitPropertyID kUserData = kKantorixProperty_CallbackUserData;
  static constexpr AudioUnitPropertyID kToneFrequency = kKantorixProperty_ToneFrequency;

  static bool unitHasTap(AudioUnit unit);

  explicit TapRecorder(size_t capacitySamples);
  OSStatus attach(AudioUnit unit);
  OSStatus detach(AudioUnit unit);

  // [render thread] Appends a block; drops what does not fit and counts it.
  static void callback(void* self, const float* samples, UInt32 frames);

  std::vector<float> samples() const;
  std::vector<UInt32> blockLengths() const;
  size_t dropped() const { return dropped_.load(std::memory_order_acquire); }
  void clear();

 private:
  std::vector<float> storage_;
  std::vector<UInt32> lengths_;
  std::atomic<size_t> used_{0};
  std::atomic<size_t> blocks_{0};
  std::atomic<size_t> dropped_{0};
};

// Renders a unit from a whole input signal held in memory, slice by slice.
class Renderer {
 public:
  struct Config {
    UInt32 channels = 1;
    bool interleaved = false;
    bool inPlace = false;           // hand the kernels the output buffers as input too
    bool shareFirstBuffer = false;  // the callback hands channel 0's buffer to every channel
  };

  Renderer(Unit& unit, Config config, UInt32 maximumFrames);
  // Installs the input callback. Input is channels × frames, non-interleaved.
  OSStatus prepare(const std::vector<std::vector<float>>* input);
  // [render thread] Renders the next `frames` frames into the output signal.
  OSStatus render(UInt32 frames);
  // Output rendered so far, channels × frames.
  const std::vector<std::vector<float>>& output() const { return output_; }
  UInt64 position() const { return position_; }
  // Starts reading the input and writing the output from frame 0 again.
  void rewind() { position_ = 0; }

 private:
  // [render thread] The input for the unit's pull, from the signal at the current position.
  static OSStatus inputCallback(void* self, UInt32 frames, AudioBufferList* data) KX_NONBLOCKING;

  Unit& unit_;
  Config config_;
  UInt32 maximumFrames_;
  const std::vector<std::vector<float>>* input_ = nullptr;
  std::vector<std::vector<float>> output_;
  std::vector<float> scratch_;  // output buffers for one slice
  std::vector<float*> scratchBuffers_;
  std::unique_ptr<auhost::Renderer> renderer_;
  UInt64 position_ = 0;
};

}  // namespace kxv

namespace kxv {

struct RenderSetup {
  double rate = 44100;
  UInt32 channels = 1;
  bool interleaved = false;
  bool inPlace = true;
  UInt32 maximumFrames = 4096;
};

// Opens nothing: sets format, maximum frames and in-place processing on an open unit, then
// initializes it. Returns the first failing status.
OSStatus configureAndInitialize(Unit& unit, const RenderSetup& setup);

// channels × frames of a deterministic signal in −1…1 (noise plus a sine per channel).
std::vector<std::vector<float>> makeSignal(UInt32 channels, size_t frames, uint64_t seed);

}  // namespace kxv
