/*
 * Both sides move samples with at most two copies, up to the end of the storage and on from its
 * start, and publish the moved index last.
 */
#include "SampleRing.h"

#include <algorithm>
#include <cstring>

// One slot stays empty, so head equal to tail means empty, never full. With size 9, head 7, tail 3
// and 3-sample frames, 4 slots are free, 3 are used: two at the end, one at the start, and head
// becomes 1.
size_t SampleRing::push(const float* samples, size_t count, size_t frameSize) {
  const size_t size = buffer_.size();
  size_t head = head_.load(std::memory_order_relaxed);
  size_t tail = tail_.load(std::memory_order_acquire);
  size_t free = (tail + size - head - 1) % size;
  size_t n = std::min(count, free - free % frameSize);
  size_t first = std::min(n, size - head);
  std::memcpy(buffer_.data() + head, samples, first * sizeof(float));
  std::memcpy(buffer_.data(), samples + first, (n - first) * sizeof(float));
  head_.store((head + n) % size, std::memory_order_release);
  return n;
}

size_t SampleRing::pop(float* samples, size_t count) {
  const size_t size = buffer_.size();
  size_t tail = tail_.load(std::memory_order_relaxed);
  size_t head = head_.load(std::memory_order_acquire);
  size_t used = (head + size - tail) % size;
  size_t n = std::min(count, used);
  size_t first = std::min(n, size - tail);
  std::memcpy(samples, buffer_.data() + tail, first * sizeof(float));
  std::memcpy(samples + first, buffer_.data(), (n - first) * sizeof(float));
  tail_.store((tail + n) % size, std::memory_order_release);
  return n;
}

size_t SampleRing::available() const {
  const size_t size = buffer_.size();
  size_t head = head_.load(std::memory_order_acquire);
  size_t tail = tail_.load(std::memory_order_relaxed);
  return (head + size - tail) % size;
}
