// The replacements behind AllocationCounter.h. They take memory from glibc's own entry points
// (__libc_malloc and friends) so that counting malloc does not count operator new twice.
#include "AllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

// operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

extern "C" {
// Declared by hand because glibc's headers do not offer them. The replacements below must call
// these: calling malloc from malloc would recurse.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}

namespace {

// The main executable's TLS: reaching it allocates nothing.
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
thread_local long tLocks = 0;
thread_local std::size_t tBytes = 0;
// 0 turns failure injection off, and tNewCalls then stands still.
thread_local std::uint64_t tFailAt = 0;
thread_local std::uint64_t tNewCalls = 0;
std::atomic<long> gOperatorNewCalls{0};

// A fixed table, so that recording a block never allocates.
constexpr std::size_t kTracked = 1 << 14;
thread_local bool tTracking = false;
thread_local void* tLive[kTracked];
thread_local std::size_t tLiveCount = 0;
thread_local bool tTrackOverflow = false;

void CountAllocation() {
  if (tCounting) ++tAllocations;
}

// Once the table is full, further blocks go unrecorded and only the flag tells that the count is
// incomplete.
void Track(void* p) {
  if (!tTracking || p == nullptr) return;
  if (tLiveCount < kTracked)
    tLive[tLiveCount++] = p;
  else
    tTrackOverflow = true;
}

// The last entry fills the hole, so order is not kept: freeing A from {A, B, C} leaves {C, B}. A
// block from before tracking, or from another thread, is not found and changes nothing.
[[maybe_unused]] void Untrack(void* p) {
  if (!tTracking || p == nullptr) return;
  for (std::size_t i = 0; i < tLiveCount; ++i) {
    if (tLive[i] == p) {
      tLive[i] = tLive[--tLiveCount];
      return;
    }
  }
}

// Going through the malloc below would count and track each operator new twice. Sanitizer builds
// use the runtime's malloc, to match the std::free in operator delete.
void* RawAllocate(std::size_t size) {
#ifdef KANTORIX_SANITIZER_BUILD
  return std::malloc(size);
#else
  return __libc_malloc(size);
#endif
}

void* CountedNew(std::size_t size) noexcept(false) {
  gOperatorNewCalls.fetch_add(1, std::memory_order_relaxed);
  CountAllocation();
  if (tCounting) tBytes += size;
  // The equality holds for one call only: with tFailAt 3, two calls succeed, the third throws and
  // the fourth succeeds again. The failed call is already in the counts and bytes.
  if (tFailAt != 0 && ++tNewCalls == tFailAt) throw std::bad_alloc();
  // operator new must not return null for size 0, but malloc(0) may, and that would be taken for
  // exhaustion.
  void* p = RawAllocate(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  Track(p);
  return p;
}

// An injected failure arrives here as an exception too, and becomes nullptr.
void* CountedNewNoThrow(std::size_t size) noexcept {
  try {
    return CountedNew(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace kxtest::allocations {

void StartCounting() {
  tAllocations = 0;
  tLocks = 0;
  tBytes = 0;
  tCounting = true;
}
void StopCounting() { tCounting = false; }
long Allocations() { return tAllocations; }
long Locks() { return tLocks; }
std::size_t BytesRequested() { return tBytes; }
long OperatorNewCallsInProcess() { return gOperatorNewCalls.load(std::memory_order_relaxed); }

void FailNthOperatorNew(std::uint64_t n) {
  // Restarting tNewCalls makes n relative to this call and replaces a failure still pending.
  tFailAt = n;
  tNewCalls = 0;
}

void StartTracking() {
  // Old pointers stay in tLive, but nothing reads past tLiveCount.
  tLiveCount = 0;
  tTrackOverflow = false;
  tTracking = true;
}
void StopTracking() { tTracking = false; }
std::size_t TrackedLiveBlocks() { return tLiveCount; }
bool TrackingOverflowed() { return tTrackOverflow; }

}  // namespace kxtest::allocations

void* operator new(std::size_t size) { return CountedNew(size); }
void* operator new[](std::size_t size) { return CountedNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedNewNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedNewNoThrow(size); }
// Outside sanitizer builds this reaches the free below, which also untracks the block.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#ifndef KANTORIX_SANITIZER_BUILD
extern "C" {

void* malloc(std::size_t size) {
  CountAllocation();
  void* p = __libc_malloc(size);
  Track(p);
  return p;
}

void* calloc(std::size_t n, std::size_t size) {
  CountAllocation();
  void* p = __libc_calloc(n, size);
  Track(p);
  return p;
}

void* realloc(void* old, std::size_t size) {
  CountAllocation();
  // The result is entered afresh, as the block may have moved.
  Untrack(old);
  void* p = __libc_realloc(old, size);
  Track(p);
  return p;
}

void free(void* p) {
  Untrack(p);
  __libc_free(p);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  // RTLD_NEXT finds the definition after this one, the real lock; the static keeps the lookup to
  // the first call.
  static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (tCounting) ++tLocks;
  return real(mutex);
}

}  // extern "C"
#endif
