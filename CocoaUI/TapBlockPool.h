// Copies of tap blocks for the hand-off from the render thread to the main thread, taken
// from a fixed set made when the editor binds, so that the render thread never allocates.
//
// Each block is an NSData that readers see as immutable: the render thread fills a free
// block and queues it; the main thread reads it and gives it back. A block that someone
// still holds when it comes back is not reused: the main thread makes a new one in its
// place. With no free block (the main thread more than the pool's backlog behind, or a
// tap block longer than the blocks) the tap block is dropped and counted, never allocated.
#pragma once

#include <Foundation/NSData.h>
#include <Foundation/NSObject.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class TapBlockPool;

class TapBlock : public NSData {
 public:
  TapBlock(std::weak_ptr<TapBlockPool> pool, uint32_t index, uint32_t capacityFrames);
  // [render thread] Copies `frames` samples in, within the capacity; no allocation.
  // `firstFrame`: where the block starts in the stream the pool was handed.
  void fill(const float* samples, uint32_t frames, uint64_t firstFrame);
  uint32_t index() const { return index_; }
  // [main thread, once delivered] The block's first frame, counting the frames of every tap
  // block the pool was handed before it, dropped ones included.
  uint64_t firstFrame() const { return firstFrame_; }
  const std::weak_ptr<TapBlockPool>& pool() const { return pool_; }

 private:
  std::weak_ptr<TapBlockPool> pool_;
  uint32_t index_;
  uint64_t firstFrame_ = 0;
};

class TapBlockPool : public std::enable_shared_from_this<TapBlockPool> {
 public:
  // About a second of backlog: the unit hands over 22 blocks a second at any rate.
  static constexpr uint32_t kBlocks = 24;
  // Blocks hold the tap block of the highest rate a host is expected to run (192 kHz)
  // or of the unit's own rate, whichever is longer.
  static constexpr double kLargestExpectedRate = 192000.0;

  // [main thread] All blocks made here, for tap blocks of up to `capacityFrames`; the first
  // tap block handed to the pool starts at frame `firstFrame` of the stream.
  static std::shared_ptr<TapBlockPool> make(uint32_t capacityFrames, uint64_t firstFrame = 0);

  // [render thread] A free block holding a copy of the samples, or nullptr (counted as
  // dropped). Lock-free, allocation-free. Dropped or not, the frames count in the stream's
  // position, so that the blocks after a drop keep their true place in time.
  // The block is an id, so that handing it to a perform request makes no temporary
  // reference: the render thread must never hold the last one.
  const id* take(const float* samples, uint32_t frames);
  // [render thread] A block taken but not handed over: free again.
  void putBack(const id& block);
  // [main thread] A delivered block goes back to the pool it came from (or is replaced
  // there when someone still holds it); anything else is left alone.
  static void giveBack(const id& delivered);

  uint32_t capacityFrames() const { return capacity_; }
  // [any thread] Tap blocks dropped since the pool was made.
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // [any thread] Blocks free right now.
  uint32_t freeBlocks() const { return free_.load(std::memory_order_relaxed); }

 private:
  TapBlockPool(uint32_t capacityFrames, uint64_t firstFrame);
  void push(uint32_t index);
  bool pop(uint32_t& index);

  uint32_t capacity_;
  // The blocks, made at start and replaced only on the main thread while not free.
  std::vector<id> blocks_;
  // A lock-free stack of free indices: next_[i] is index + 1 of the next free one (0 at
  // the end); head_ carries a tag against ABA in its upper half.
  std::unique_ptr<std::atomic<uint32_t>[]> next_;
  std::atomic<uint64_t> head_{0};
  std::atomic<uint32_t> free_{0};
  std::atomic<uint64_t> dropped_{0};
  uint64_t nextFrame_;  // the render thread's alone once the pool is published
};
