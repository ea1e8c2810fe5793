/*
 * Turns on the flush bits in the calling thread's floating-point control register; the scope
 * object saves that register first and writes it back at its end.
 */
#include "DenormalGuard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

void enableFlushDenormalsToZero() {
#if defined(__x86_64__) || defined(__i386__)
  // FTZ is bit 15 and DAZ bit 6 of MXCSR.
  _mm_setcsr(_mm_getcsr() | 0x8040);
#elif defined(__aarch64__)
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= 1ul << 24;  // FZ
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}

FlushDenormalsScope::FlushDenormalsScope() {
#if defined(__x86_64__) || defined(__i386__)
  saved_ = _mm_getcsr();
#elif defined(__aarch64__)
  __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
#endif
  enableFlushDenormalsToZero();
}

FlushDenormalsScope::~FlushDenormalsScope() {
#if defined(__x86_64__) || defined(__i386__)
  // The whole register goes back, so exception flags raised inside the scope are dropped too.
  _mm_setcsr(static_cast<unsigned int>(saved_));
#elif defined(__aarch64__)
  __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
#endif
}
