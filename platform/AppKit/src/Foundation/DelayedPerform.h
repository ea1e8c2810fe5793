// Delayed perform requests (-performSelector:withObject:afterDelay:inModes:): a one-shot
// CFRunLoopTimer each, kept in the list of the run loop they were made on so that they can
// be cancelled by target, selector and argument.
#pragma once

#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRunLoop.h>

struct NSRunLoop::DelayedPerform {
  id target;  // held until the request runs or is cancelled
  SEL selector;
  id argument;
  CFRef<CFRunLoopTimerRef> timer;
};

namespace kx_foundation {
// Stops the request's timer; the caller removes it from its run loop's list.
void cancelDelayedPerform(NSRunLoop::DelayedPerform& request);
}  // namespace kx_foundation
