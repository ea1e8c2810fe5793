/*
 * Replaces the allocation, lock and sleep functions of the process with versions that count a call
 * and then forward it to the real one. Counting happens only between beginRealtimeSection and
 * endRealtimeSection, and both the switch and the counts belong to the calling thread. Sanitizer
 * builds get stubs that count nothing.
 */
#include "Interposer.h"

#ifndef KANTORIX_SANITIZER_BUILD

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

extern "C" {
// glibc's own entry points. Looking up the allocator with dlsym instead could allocate, and so
// call back into the malloc being replaced.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

thread_local bool tCounting = false;
thread_local kxv::RealtimeViolations tSeen;

inline void noteAllocation() {
  if (tCounting) ++tSeen.allocations;
}

// RTLD_NEXT finds the next definition after this one, so the wrappers below do not call
// themselves.
template <class F>
F realFunction(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
  noteAllocation();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  noteAllocation();
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  noteAllocation();
  return __libc_realloc(p, n);
}
// Releasing memory is forwarded but not counted, here and in the delete operators.
void free(void* p) { __libc_free(p); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  noteAllocation();
  void* p = __libc_memalign(alignment, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void* aligned_alloc(size_t alignment, size_t n) {
  noteAllocation();
  return __libc_memalign(alignment, n);
}

int pthread_mutex_lock(pthread_mutex_t* m) {
  static auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  if (tCounting) ++tSeen.locks;
  return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
  static auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  if (tCounting) ++tSeen.locks;
  return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  static auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  if (tCounting) ++tSeen.locks;
  return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  static auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  if (tCounting) ++tSeen.locks;
  return real(l);
}
int nanosleep(const struct timespec* a, struct timespec* b) {
  static auto real = realFunction<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  if (tCounting) ++tSeen.sleeps;
  return real(a, b);
}
int usleep(useconds_t us) {
  static auto real = realFunction<int (*)(useconds_t)>("usleep");
  if (tCounting) ++tSeen.sleeps;
  return real(us);
}
}

void* operator new(size_t n) {
  noteAllocation();
  // operator new must return a non-null pointer even for size 0, which malloc does not promise.
  // Calling __libc_malloc directly also keeps one `new` from being counted twice.
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  noteAllocation();
  if (void* p = __libc_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }

namespace kxv {
bool interposerAvailable() { return true; }
void beginRealtimeSection() {
  // Starts from zero each time, so sections do not nest: a second begin discards the counts of the
  // first.
  tSeen = {};
  tCounting = true;
}
RealtimeViolations endRealtimeSection() {
  tCounting = false;
  return tSeen;
}
}  // namespace kxv

#else

namespace kxv {
bool interposerAvailable() { return false; }
void beginRealtimeSection() {}
// Zero counts here mean that nothing was measured; interposerAvailable() tells the two cases
// apart.
RealtimeViolations endRealtimeSection() { return {}; }
}  // namespace kxv

#endif
