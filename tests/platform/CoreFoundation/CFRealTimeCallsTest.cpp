// The calls a render thread may make — signalling a source, waking or stopping a run loop,
// retaining and releasing — must not allocate. Counting replacements of the global
// allocation functions watch the calling thread.
#include "RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#ifndef KANTORIX_SANITIZER_BUILD
namespace {
thread_local long tAllocations = 0;
}

void* operator new(std::size_t size) {
  ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++tAllocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace kxtest;

namespace {

TEST(RealTimeCalls, SignalWakeStopRetainAndReleaseDoNotAllocate) {
#ifdef KANTORIX_SANITIZER_BUILD
  GTEST_SKIP() << "the sanitizers own the allocation functions";
#else
  // The counter sees the library's allocations: making a string allocates.
  const long probe = tAllocations;
  CFRelease(CFStringCreateWithCString(nullptr, "a string long enough to need the heap", kCFStringEncodingUTF8));
  ASSERT_GT(tAllocations, probe);

  std::atomic<int> performed{0};
  auto source = makeSource([&] { performed++; });
  std::promise<CFRunLoopRef> ready;
  std::thread loopThread([&] {
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    ready.set_value(retainedCurrentLoop());
    while (KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, kGenerousSeconds, false) != kCFRunLoopRunStopped) {
    }
    CFRunLoopSourceInvalidate(source.get());
  });
  CFRunLoopRef loop = ready.get_future().get();
  long allocations = -1;
  std::thread renderThread([&] {
    const long before = tAllocations;
    for (int i = 0; i < 1000; ++i) {
      CFRetain(source.get());
      CFRunLoopSourceSignal(source.get());
      CFRunLoopWakeUp(loop);
      CFRelease(source.get());
    }
    CFRunLoopStop(loop);
    allocations = tAllocations - before;
  });
  renderThread.join();
  loopThread.join();
  CFRelease(loop);
  EXPECT_EQ(allocations, 0);
  EXPECT_GE(performed.load(), 1);
#endif
}

}  // namespace
