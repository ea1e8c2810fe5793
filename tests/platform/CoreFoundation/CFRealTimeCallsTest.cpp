// The calls a render thread may make — signalling a source, waking or stopping a run loop,
// retaining and releasing — must not allocate. Counting replacements of the global
// allocation functions (tests/support) watch the calling thread.
#include "RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <new>

#include "AllocationCounter.h"

using namespace kxtest;
using namespace kxtest::allocations;

namespace {

TEST(RealTimeCalls, SignalWakeStopRetainAndReleaseDoNotAllocate) {
#ifdef KANTORIX_SANITIZER_BUILD
  GTEST_SKIP() << "the sanitizers own the allocation functions";
#else
  // The counter sees the library's allocations: making a string allocates.
  StartCounting();
  CFRelease(
      CFStringCreateWithCString(nullptr, "a string long enough to need the heap", kCFStringEncodingUTF8));
  StopCounting();
  ASSERT_GT(Allocations(), 0);

  std::atomic<int> performed{0};
  auto source = makeSource([&] { performed++; });
  std::promise<CFRunLoopRef> ready;
  std::thread loopThread([&] {
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    ready.set_value(retainedCurrentLoop());
    while (KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, kGenerousSeconds, false) !=
           kCFRunLoopRunStopped) {}
    CFRunLoopSourceInvalidate(source.get());
  });
  CFRunLoopRef loop = ready.get_future().get();
  long allocations = -1;
  std::thread renderThread([&] {
    StartCounting();
    for (int i = 0; i < 1000; ++i) {
      CFRetain(source.get());
      CFRunLoopSourceSignal(source.get());
      CFRunLoopWakeUp(loop);
      CFRelease(source.get());
    }
    CFRunLoopStop(loop);
    StopCounting();
    allocations = Allocations();
  });
  renderThread.join();
  loopThread.join();
  CFRelease(loop);
  EXPECT_EQ(allocations, 0);
  EXPECT_GE(performed.load(), 1);
#endif
}

}  // namespace
