// Run loops: one per thread, with named modes, common modes, timers, version-0 sources
// and observers. No lock is held while a callout runs, so callouts may add or remove
// items, signal sources or run a nested loop in another mode; a C++ exception thrown by a
// callout leaves CFRunLoopRunInMode with the run loop in a consistent state.
#ifndef KANTORIX_CF_RUN_LOOP_H
#define KANTORIX_CF_RUN_LOOP_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDate.h>

CF_EXTERN_C_BEGIN

typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;
typedef struct __CFRunLoopObserver* CFRunLoopObserverRef;
typedef struct __CFRunLoopTimer* CFRunLoopTimerRef;
typedef CFStringRef CFRunLoopMode;

typedef SInt32 CFRunLoopRunResult;
enum {
  kCFRunLoopRunFinished = 1,
  kCFRunLoopRunStopped = 2,
  kCFRunLoopRunTimedOut = 3,
  kCFRunLoopRunHandledSource = 4
};

typedef CFOptionFlags CFRunLoopActivity;
enum {
  kCFRunLoopEntry = (1UL << 0),
  kCFRunLoopBeforeTimers = (1UL << 1),
  kCFRunLoopBeforeSources = (1UL << 2),
  kCFRunLoopBeforeWaiting = (1UL << 5),
  kCFRunLoopAfterWaiting = (1UL << 6),
  kCFRunLoopExit = (1UL << 7),
  kCFRunLoopAllActivities = 0x0FFFFFFFU
};

// "kCFRunLoopDefaultMode" and the pseudo-mode "kCFRunLoopCommonModes".
CF_EXPORT const CFRunLoopMode kCFRunLoopDefaultMode;
CF_EXPORT const CFRunLoopMode kCFRunLoopCommonModes;

CF_EXPORT CFTypeID CFRunLoopGetTypeID(void);
// The calling thread's run loop, made on first use and torn down when the thread exits.
// Not retained.
CF_EXPORT CFRunLoopRef CFRunLoopGetCurrent(void);
// The run loop of the thread that loaded this library (the program's main thread);
// callable from any thread. Not retained; lives as long as the process.
CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void);
// The innermost mode the loop is running in, +1; NULL when it is not running.
CF_EXPORT CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rl);
// The default mode is common from the start. Items already in the common modes join the
// new mode.
CF_EXPORT void CFRunLoopAddCommonMode(CFRunLoopRef rl, CFRunLoopMode mode);

// Runs the current thread's loop in the default mode until it is stopped or has nothing
// left to run.
CF_EXPORT void CFRunLoopRun(void);
// Runs the current thread's loop in one mode for up to `seconds`. Returns
// kCFRunLoopRunFinished at once when the mode has no sources and no timers,
// kCFRunLoopRunStopped after CFRunLoopStop, kCFRunLoopRunTimedOut when the time is up, and
// kCFRunLoopRunHandledSource after a source's perform when returnAfterSourceHandled.
// seconds <= 0 (or NaN) runs one pass without waiting.
CF_EXPORT CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                                Boolean returnAfterSourceHandled);
// Ours: like CFRunLoopRunInMode, but an empty mode is not a reason to return: it waits
// until the time is up, it is stopped, or (returnAfterSourceHandled) a source ran. For
// callers such as a host that wait for work other threads will add to the mode later.
// Returns kCFRunLoopRunFinished only for the pseudo-mode kCFRunLoopCommonModes, which
// cannot be run.
CF_EXPORT CFRunLoopRunResult KXRunLoopRunInModeWaiting(CFRunLoopMode mode, CFTimeInterval seconds,
                                                       Boolean returnAfterSourceHandled);
// Both are safe from any thread and never block (the render thread may call them). A stop
// ends the innermost running invocation, or the next one to start when none is running.
// The run loop must stay alive during the call: retain the loop of a thread that may end.
CF_EXPORT void CFRunLoopStop(CFRunLoopRef rl);
CF_EXPORT void CFRunLoopWakeUp(CFRunLoopRef rl);
// True while the loop's thread sleeps waiting for work.
CF_EXPORT Boolean CFRunLoopIsWaiting(CFRunLoopRef rl);

// Sources (version 0).
typedef struct {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
  Boolean (*equal)(const void* info1, const void* info2);
  CFHashCode (*hash)(const void* info);
  void (*schedule)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*cancel)(void* info, CFRunLoopRef rl, CFRunLoopMode mode);
  void (*perform)(void* info);
} CFRunLoopSourceContext;

CF_EXPORT CFTypeID CFRunLoopSourceGetTypeID(void);
// Sources with a lower order perform first. The context's info is retained through its
// retain callback and released when the source is freed.
CF_EXPORT CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                                   CFRunLoopSourceContext* context);
CF_EXPORT CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context);
// Marks the source ready: its perform then runs once on the thread of a run loop that runs
// in one of the source's modes. Lock-free; call CFRunLoopWakeUp afterwards so a sleeping
// loop notices.
CF_EXPORT void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
CF_EXPORT Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
CF_EXPORT void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
CF_EXPORT void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);
CF_EXPORT Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode);

// Observers.
typedef struct {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
} CFRunLoopObserverContext;
typedef void (*CFRunLoopObserverCallBack)(CFRunLoopObserverRef observer, CFRunLoopActivity activity,
                                          void* info);

CF_EXPORT CFTypeID CFRunLoopObserverGetTypeID(void);
// A non-repeating observer is invalidated after its first callout.
CF_EXPORT CFRunLoopObserverRef CFRunLoopObserverCreate(CFAllocatorRef allocator, CFOptionFlags activities,
                                                       Boolean repeats, CFIndex order,
                                                       CFRunLoopObserverCallBack callout,
                                                       CFRunLoopObserverContext* context);
CF_EXPORT void CFRunLoopObserverInvalidate(CFRunLoopObserverRef observer);
CF_EXPORT Boolean CFRunLoopObserverIsValid(CFRunLoopObserverRef observer);
CF_EXPORT void CFRunLoopAddObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFRunLoopMode mode);
CF_EXPORT void CFRunLoopRemoveObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFRunLoopMode mode);
CF_EXPORT Boolean CFRunLoopContainsObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer,
                                            CFRunLoopMode mode);

// Timers.
typedef struct {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
} CFRunLoopTimerContext;
typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

CF_EXPORT CFTypeID CFRunLoopTimerGetTypeID(void);
// fireDate is an absolute time; interval 0 makes a one-shot timer, invalidated after it
// fires. A repeating timer that falls behind skips the fires it missed. The context's info
// is retained through its retain callback and released when the timer is invalidated.
CF_EXPORT CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                                 CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                                 CFRunLoopTimerCallBack callout,
                                                 CFRunLoopTimerContext* context);
// Safe from the timer's own callout.
CF_EXPORT void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
CF_EXPORT Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
CF_EXPORT CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
CF_EXPORT void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);
CF_EXPORT CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
CF_EXPORT Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer);
CF_EXPORT CFIndex CFRunLoopTimerGetOrder(CFRunLoopTimerRef timer);
CF_EXPORT void CFRunLoopTimerGetContext(CFRunLoopTimerRef timer, CFRunLoopTimerContext* context);
// A timer belongs to one run loop at a time (any number of its modes).
CF_EXPORT void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
CF_EXPORT void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);
CF_EXPORT Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode);

CF_EXTERN_C_END

#endif
