// A debug-build check at the entry points whose contract is [main thread]: the views, windows
// and controls, the main-thread perform queue's delivery and the editor's binding. The main
// thread is the one that loaded Foundation, which also owns the main run loop
// (NSRunLoop::isMainThread). A call from any other thread is reported with the function's
// name and stops the program there, where the contract was broken, rather than later as a
// data race. Compiled away when NDEBUG is defined; never used on the render path (those
// functions carry KX_NONBLOCKING).
#pragma once

namespace kx_foundation {
// [any thread] Reports `function` and aborts unless called on the main thread.
void assertMainThread(const char* function);
}  // namespace kx_foundation

#ifdef NDEBUG
#define KX_ASSERT_MAIN_THREAD() static_cast<void>(0)
#else
#define KX_ASSERT_MAIN_THREAD() ::kx_foundation::assertMainThread(__PRETTY_FUNCTION__)
#endif
