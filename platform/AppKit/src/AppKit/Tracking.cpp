/*
 * Waits for a matching event in slices of up to 0.05 seconds, so that a headless application gets
 * nil after one empty slice instead of looping forever.
 */
#include "Tracking.h"

#include <Foundation/NSRunLoop.h>

namespace kx {

std::shared_ptr<NSEvent> nextTrackingEvent(NSUInteger mask) {
  auto app = NSApplication::sharedApplication();
  NSRunLoop::mainRunLoop()->runMode(NSEventTrackingRunLoopMode, nullptr);
  while (true) {
    auto event = app->nextEventMatchingMask(mask, NSDate::dateWithTimeIntervalSinceNow(0.05),
                                            NSEventTrackingRunLoopMode, YES);
    if (event) return event;
    if (NSApplication::isHeadless()) return nullptr;
  }
}

}  // namespace kx
