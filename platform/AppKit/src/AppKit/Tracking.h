// Mouse tracking inside a control's mouseDown: the events that follow the press, read with
// the run loop in NSEventTrackingRunLoopMode.
#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>

#include <memory>

namespace kx {

// The next drag or release. Each call first runs one pass of the main run loop in the
// tracking mode. Headless, where no user can release the button, an empty queue ends the
// tracking: nil then stands for a release where the pointer last was. nil too once the
// application cancels the tracking (kxCancelTracking).
std::shared_ptr<NSEvent> nextTrackingEvent(NSUInteger mask = NSLeftMouseDraggedMask | NSLeftMouseUpMask);

}  // namespace kx
