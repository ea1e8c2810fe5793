/*
 * Asks the application for the next matching event in the tracking mode, in waits of at most 0.05
 * seconds so that a cancellation is noticed between them.
 */
#include "Tracking.h"

#include <Foundation/NSRunLoop.h>

namespace kx {

std::shared_ptr<NSEvent> nextTrackingEvent(NSUInteger mask) {
  auto app = NSApplication::sharedApplication();
  NSRunLoop::mainRunLoop()->runMode(NSEventTrackingRunLoopMode, nullptr);
  while (!app->kxTrackingCancelled()) {
    auto event = app->nextEventMatchingMask(mask, NSDate::dateWithTimeIntervalSinceNow(0.05),
                                            NSEventTrackingRunLoopMode, YES);
    if (event) return event;
    if (NSApplication::isHeadless()) return nullptr;
  }
  return nullptr;
}

}  // namespace kx
