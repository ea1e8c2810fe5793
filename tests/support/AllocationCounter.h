// Counting replacements of the global allocation functions, for the test programs that prove
// a path allocates nothing (or takes no lock). Link the object library
// kantorix_test_allocation_counter into a test program of its own: it replaces operator new
// and delete in every build, and malloc, calloc, realloc, free and pthread_mutex_lock outside
// the sanitizer builds (whose runtimes own those).
//
// Counting is per thread: only the thread that started counting is watched, so the main
// thread may allocate freely while a render thread is measured.
#ifndef KANTORIX_TESTS_SUPPORT_ALLOCATIONCOUNTER_H
#define KANTORIX_TESTS_SUPPORT_ALLOCATIONCOUNTER_H

#include <cstddef>
#include <cstdint>

namespace kxtest::allocations {

#ifdef KANTORIX_SANITIZER_BUILD
inline constexpr bool kCountsMalloc = false;
#else
inline constexpr bool kCountsMalloc = true;
#endif

// This thread's counts restart at 0 and count until StopCounting.
void StartCounting();
void StopCounting();
// This thread's allocations (operator new in all its forms, and where counted malloc, calloc
// and realloc) and pthread_mutex_lock calls, while counting.
long Allocations();
long Locks();
// The bytes this thread asked of operator new while counting (a container's growth shows
// here as the sum of every buffer it went through).
std::size_t BytesRequested();

// Calls of operator new on any thread since the program started.
long OperatorNewCallsInProcess();

// The n-th operator new on this thread from now on throws std::bad_alloc (0: never).
void FailNthOperatorNew(std::uint64_t n);

// Remembers the blocks this thread allocates until StopTracking, forgetting those it frees
// (only where malloc is counted): what is left are leaks of the code under test.
void StartTracking();
void StopTracking();
std::size_t TrackedLiveBlocks();
bool TrackingOverflowed();

}  // namespace kxtest::allocations

#endif
