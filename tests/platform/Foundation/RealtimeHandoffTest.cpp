// The render thread's hand-off to the main thread allocates nothing once warmed up, even
// when the main thread falls behind by a thousand requests. This program links the counting
// operator new to count the allocations made on the producing thread.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "AllocationCounter.h"

using namespace kxtest::allocations;

// AddressSanitizer keeps its own books of operator new; counting is for the other builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCountingAllocations = false;
#else
constexpr bool kCountingAllocations = true;
#endif

namespace {

class Editor : public NSObject {
 public:
  void kantorixCallback(const id& block) {
    if (block) ++received;
  }
  int received = 0;
};

TEST(RealtimeHandoff, PostingToTheMainThreadAllocatesNothingInSteadyState) {
  if (!kCountingAllocations) GTEST_SKIP() << "operator new belongs to the sanitizer in this build";
  auto editor = NSObject::alloc<Editor>();
  const SEL selector = makeSelector("kantorixCallback:", &Editor::kantorixCallback);
  auto modes = NSArray::arrayWithObjects(
      {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode});
  auto block = NSData::dataWithBytes("samples", 7);  // the editor copies each block; not under test here
  // The measured requests are all posted before the main thread delivers any of them, so
  // they use requests of the pool that the warm-up never reached.
  constexpr int kWarmUp = 10, kMeasured = 1000;
  std::atomic<int> phase{0};
  std::atomic<long> allocations{-1};
  std::thread render([&] {
    for (int i = 0; i < kWarmUp; ++i) editor->performSelectorOnMainThread(selector, block, NO, modes);
    phase.store(1, std::memory_order_release);
    while (phase.load(std::memory_order_acquire) != 2) std::this_thread::yield();  // warm-up delivered
    StartCounting();
    for (int i = 0; i < kMeasured; ++i) editor->performSelectorOnMainThread(selector, block, NO, modes);
    StopCounting();
    allocations.store(Allocations(), std::memory_order_release);
  });
  bool warm =
      runUntil([&] { return phase.load(std::memory_order_acquire) == 1 && editor->received == kWarmUp; },
               NSDefaultRunLoopMode, 120);
  phase.store(2, std::memory_order_release);
  while (allocations.load(std::memory_order_acquire) < 0) std::this_thread::yield();  // all posted
  bool done = runUntil([&] { return editor->received == kWarmUp + kMeasured; }, NSDefaultRunLoopMode, 120);
  render.join();
  ASSERT_TRUE(warm && done);
  EXPECT_EQ(allocations.load(), 0) << "operator new calls on the posting thread";
}

}  // namespace
