// KX_NONBLOCKING marks a function that runs on the render thread and must never block:
// no allocation, no lock, no system call that may wait, no exception thrown. clang checks
// calls from it at compile time (-Wfunction-effects) and, in the RealtimeSanitizer build
// (-fsanitize=realtime), every allocation, lock or blocking call made while it runs stops
// the program with a report. Other compilers see nothing.
#ifndef KANTORIX_AUSDK_KXNONBLOCKING_H
#define KANTORIX_AUSDK_KXNONBLOCKING_H

#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define KX_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef KX_NONBLOCKING
#define KX_NONBLOCKING
#endif

// KX_REALTIME_CHECKS_OFF opens a scope in which the RealtimeSanitizer does not report:
// only for a failure path that is meant to throw (and so to allocate) on the render
// thread. Nothing elsewhere.
#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#include <sanitizer/rtsan_interface.h>
#define KX_REALTIME_CHECKS_OFF __rtsan::ScopedDisabler kxRealtimeChecksOff
#endif
#endif
#ifndef KX_REALTIME_CHECKS_OFF
#define KX_REALTIME_CHECKS_OFF static_cast<void>(0)
#endif

#endif
