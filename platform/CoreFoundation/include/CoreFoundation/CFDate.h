// Absolute time (seconds since 2001-01-01 00:00:00 UTC) and dates.
#ifndef KANTORIX_CF_DATE_H
#define KANTORIX_CF_DATE_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

// Seconds between 1970-01-01 and 2001-01-01.
CF_EXPORT const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;

// The wall-clock time read when the library started, advanced by the monotonic clock
// since: setting the system clock does not make run-loop timers fire early or late.
CF_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

typedef const struct __CFDate* CFDateRef;
CF_EXPORT CFTypeID CFDateGetTypeID(void);
CF_EXPORT CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
CF_EXPORT CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);

CF_EXTERN_C_END

#endif
