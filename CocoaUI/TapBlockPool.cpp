#include "TapBlockPool.h"

#include <cstring>

TapBlock::TapBlock(std::weak_ptr<TapBlockPool> pool, uint32_t index, uint32_t capacityFrames)
    : NSData(std::vector<std::uint8_t>()), pool_(std::move(pool)), index_(index) {
  bytes_.reserve(std::size_t(capacityFrames) * sizeof(float));
}

void TapBlock::fill(const float* samples, uint32_t frames, uint64_t firstFrame) {
  firstFrame_ = firstFrame;
  const auto* first = reinterpret_cast<const std::uint8_t*>(samples);
  // Within the reserved capacity: assign copies without allocating.
  bytes_.assign(first, first + std::size_t(frames) * sizeof(float));
}

TapBlockPool::TapBlockPool(uint32_t capacityFrames, uint64_t firstFrame)
    : capacity_(capacityFrames),
      blocks_(kBlocks),
      next_(new std::atomic<uint32_t>[kBlocks]),
      nextFrame_(firstFrame) {}

std::shared_ptr<TapBlockPool> TapBlockPool::make(uint32_t capacityFrames, uint64_t firstFrame) {
  std::shared_ptr<TapBlockPool> pool(new TapBlockPool(capacityFrames, firstFrame));
  for (uint32_t i = 0; i < kBlocks; ++i) {
    pool->blocks_[i] = std::make_shared<TapBlock>(pool, i, capacityFrames);
    pool->next_[i].store(0, std::memory_order_relaxed);
  }
  for (uint32_t i = kBlocks; i-- > 0;) pool->push(i);
  return pool;
}

void TapBlockPool::push(uint32_t index) {
  uint64_t head = head_.load(std::memory_order_relaxed);
  uint64_t replacement;
  do {
    next_[index].store(static_cast<uint32_t>(head), std::memory_order_relaxed);
    replacement = (((head >> 32) + 1) << 32) | (index + 1);
    // release: the block as the main thread left it, before the render thread takes it.
  } while (
      !head_.compare_exchange_weak(head, replacement, std::memory_order_release, std::memory_order_relaxed));
  free_.fetch_add(1, std::memory_order_relaxed);
}

bool TapBlockPool::pop(uint32_t& index) {
  uint64_t head = head_.load(std::memory_order_acquire);
  for (;;) {
    const auto slot = static_cast<uint32_t>(head);
    if (slot == 0) return false;
    // Possibly stale when the block is taken and given back meanwhile; the tag then
    // differs and the exchange fails.
    const uint64_t next = next_[slot - 1].load(std::memory_order_relaxed);
    const uint64_t replacement = (((head >> 32) + 1) << 32) | next;
    if (head_.compare_exchange_weak(head, replacement, std::memory_order_acquire,
                                    std::memory_order_acquire)) {
      index = slot - 1;
      free_.fetch_sub(1, std::memory_order_relaxed);
      return true;
    }
  }
}

const id* TapBlockPool::take(const float* samples, uint32_t frames) {
  uint32_t index = 0;
  const uint64_t firstFrame = nextFrame_;
  nextFrame_ += frames;
  if (frames > capacity_ || !pop(index)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  const id& block = blocks_[index];
  static_cast<TapBlock*>(block.get())->fill(samples, frames, firstFrame);
  return &block;
}

void TapBlockPool::putBack(const id& block) {
  if (auto* pooled = static_cast<TapBlock*>(block.get())) push(pooled->index());
}

void TapBlockPool::giveBack(const id& delivered) {
  auto* block = dynamic_cast<TapBlock*>(delivered.get());
  if (!block) return;
  std::shared_ptr<TapBlockPool> pool = block->pool().lock();
  if (!pool) return;
  const uint32_t index = block->index();
  if (pool->blocks_[index].get() != block) return;
  // The pool's reference and the delivering request's: anyone else holding the block
  // keeps an immutable copy, so the slot gets a new block instead of reusing this one.
  if (delivered.use_count() > 2)
    pool->blocks_[index] = std::make_shared<TapBlock>(pool, index, pool->capacity_);
  pool->push(index);
}
