// The application: the event loop over SDL and the main run loop, the current event, modal
// sessions, and the headless switch.
//
// nextEventMatchingMask pumps SDL's events into the queue and runs the main run loop in the
// given mode in short slices until a matching event arrives or the date passes; run loops on
// it in NSDefaultRunLoopMode; runModalForWindow in NSModalPanelRunLoopMode; control tracking
// in NSEventTrackingRunLoopMode. Headless (NSApplication::setHeadless, or no display): no SDL
// window is opened, windows are offscreen surfaces and everything still draws; events come
// only from postEvent (tests and scripted hosts).
#pragma once

#include <AppKit/NSEvent.h>
#include <AppKit/NSResponder.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class NSWindow;

// runModalForWindow answers.
enum : NSInteger {
  NSRunStoppedResponse = -1000,
  NSRunAbortedResponse = -1001,
  NSRunContinuesResponse = -1002,
};

class NSApplication : public NSResponder {
  KX_CLASS_NAME(NSApplication)

 public:
  // The one application object, made on first use (main thread).
  static std::shared_ptr<NSApplication> sharedApplication();

  // Before the first window opens: YES keeps every window offscreen. Without a display
  // (no DISPLAY or WAYLAND_DISPLAY, or SDL's video cannot start), or with the environment
  // variable KANTORIX_HEADLESS=1, the application is headless anyway. The choice is made
  // once, when the first window is shown.
  static void setHeadless(BOOL headless);
  static BOOL isHeadless();
  // Ours: how the desktop tells the program's windows apart and shows them — the window class
  // (X11 WM_CLASS, the Wayland app id; what a desktop entry's StartupWMClass names) and the
  // icon, a PNG file ("" for none). Windows opened after the call carry both.
  static void kxSetWindowIdentity(const std::string& windowClass, const std::string& iconPNG);
  static const std::string& kxWindowIconPath();
  // Ours: the scale new windows render at (KXBackingScale.h: 1, 1.5 or 2; other values go
  // to the nearest, 0 or less brings back the choice from the environment). Unless set, it
  // is chosen on first use from GDK_SCALE, QT_SCALE_FACTOR and, when not headless, the X
  // server's Xft.dpi. A window keeps the scale it was made with.
  static void kxSetBackingScaleFactor(double scale);
  static double kxBackingScaleFactor();
  // Ours: YES once the display went away while windows were shown on it (the X server
  // killed or restarted). Its windows were closed then, as a user closes them (with
  // NSWindowWillCloseNotification), and the application runs on headless.
  static BOOL kxDisplayLost();

  // Runs the event loop in NSDefaultRunLoopMode until stop:.
  void run();
  // Ends run after the event being handled; safe from timers and performs.
  void stop(const id& sender);
  BOOL isRunning() const { return running_; }

  // -nextEventMatchingMask:untilDate:inMode:dequeue: — nil when the date passes first; a nil
  // or past date polls once (one pass of the run loop in the mode).
  std::shared_ptr<NSEvent> nextEventMatchingMask(NSUInteger mask, const std::shared_ptr<NSDate>& expiration,
                                                 NSStringArg mode, BOOL dequeue);
  // Queues an event as if it had come from the window system (atStart: in front).
  void postEvent(std::shared_ptr<NSEvent> event, BOOL atStart);
  // Dispatches an event to its window (and makes it the current event meanwhile).
  void sendEvent(const std::shared_ptr<NSEvent>& event);
  // The event being handled, or the last one handled; nil before any.
  NSEvent* currentEvent() const { return current_.get(); }
  // Ours: makes `event` the current event (for a programmatic click with modifiers).
  void setCurrentEvent(std::shared_ptr<NSEvent> event) { current_ = std::move(event); }

  // -runModalForWindow: — shows the window and runs events for it (others are dropped) in
  // NSModalPanelRunLoopMode until stopModal / stopModalWithCode:.
  NSInteger runModalForWindow(NSWindow* window);
  // Ours: the same, calling `afterFirstPass` once the loop has run one pass in the modal
  // mode (scripted answers of panels go in there).
  NSInteger kxRunModalForWindow(NSWindow* window, const std::function<void()>& afterFirstPass);
  void stopModal();
  void stopModalWithCode(NSInteger code);
  void abortModal();
  NSWindow* modalWindow() const { return modalWindow_; }
  NSWindow* keyWindow() const { return keyWindow_; }
  void kxSetKeyWindow(NSWindow* window) { keyWindow_ = window; }

  // Ours: runs the loop in `mode` for up to `seconds`, pumping and dispatching events, then
  // returns. For hosts and tests that drive the loop themselves.
  void kxRunFor(NSTimeInterval seconds, NSStringArg mode);
  // Ours: handles every queued event now (in the default mode), then returns.
  void kxDispatchQueuedEvents();
  // Ours: SDL is up and showing windows.
  BOOL kxHasDisplay();
  // Ours: ends the mouse tracking of the control that is tracking now (a timer's work in
  // NSEventTrackingRunLoopMode: a program stopping while the user holds a menu open). Its
  // loop sees no more events; a menu closes without a choice, a button does not click.
  // Outside tracking it does nothing. kxTrackingCancelled holds until the next press.
  void kxCancelTracking();
  BOOL kxTrackingCancelled() const { return trackingCancelled_; }

 private:
  BOOL pumpWindowSystem();

  std::deque<std::shared_ptr<NSEvent>> queue_;
  std::shared_ptr<NSEvent> current_;
  BOOL running_ = NO;
  BOOL stopRequested_ = NO;
  NSWindow* modalWindow_ = nullptr;
  NSWindow* keyWindow_ = nullptr;
  bool modalStop_ = false;
  NSInteger modalCode_ = 0;
  BOOL trackingCancelled_ = NO;
};

// The shared application, as the global NSApp names it.
#define NSApp (NSApplication::sharedApplication())

// Ours, for tests and scripted hosts: makes an event with these modifier flags current, so
// that a programmatic click (performClick:) reads them from currentEvent.
void KXSetCurrentModifierFlags(NSUInteger flags);
