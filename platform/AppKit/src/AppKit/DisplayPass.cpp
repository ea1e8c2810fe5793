// The display pass: marked views are drawn once, just before the main run loop waits.
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>

#include "AppKitPrivate.h"

#include <CoreFoundation/CFRunLoop.h>

namespace kx {
namespace {

void beforeWaiting(CFRunLoopObserverRef, CFRunLoopActivity, void*) {
  callCatchingExceptions("display pass", [] { displayAllWindows(); });
}

}  // namespace

void ensureDisplayObserver() {
  static bool installed = false;
  if (installed || !NSRunLoop::isMainThread()) return;
  installed = true;
  // Late in the order, so that observers which mark views run before the drawing.
  CFRunLoopObserverRef observer =
      CFRunLoopObserverCreate(nullptr, kCFRunLoopBeforeWaiting, true, 2000000, beforeWaiting, nullptr);
  CFRunLoopAddObserver(CFRunLoopGetMain(), observer, kCFRunLoopCommonModes);
}

void displayAllWindows() {
  for (NSWindow* window : NSWindow::kxAllWindows()) {
    if (!window->viewsNeedDisplay()) continue;
    // A window may go away while another draws; look it up again.
    auto windows = NSWindow::kxAllWindows();
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) continue;
    window->displayIfNeeded();
  }
}

}  // namespace kx
