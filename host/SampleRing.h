// A single-producer single-consumer ring of samples: the render thread pushes the output,
// the main thread pops it and writes the file. Neither side waits or allocates; a push that
// does not fit is cut short and the caller counts what was dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

class SampleRing {
 public:
  explicit SampleRing(size_t capacitySamples) : buffer_(capacitySamples + 1) {}

  // [render thread] Copies up to `count` samples in, a whole number of `frameSize`-sample
  // frames; returns how many samples fit.
  size_t push(const float* samples, size_t count, size_t frameSize = 1);
  // [main thread] Copies up to `count` samples out; returns how many there were.
  size_t pop(float* samples, size_t count);
  // [main thread] Samples waiting to be popped.
  size_t available() const;

 private:
  std::vector<float> buffer_;
  // The writer owns head_, the reader tail_; each publishes its index with release and
  // reads the other's with acquire, so the samples between them are visible.
  std::atomic<size_t> head_{0};  // [render thread] writes
  std::atomic<size_t> tail_{0};  // [main thread] writes
};
