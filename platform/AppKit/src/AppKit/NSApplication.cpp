#include <AppKit/KXBackingScale.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>

#include "AppKitPrivate.h"
#include "ForeignWindows.h"
#include "SDLSupport.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

bool gHeadless = false;
// The key-down before a text input event: whether it repeats and the modifiers held at
// the press (the text event carries neither).
BOOL gTextKeyRepeats = NO;
NSUInteger gTextKeyModifiers = 0;
// How long one slice of the run loop lasts while waiting for window-system events, which
// do not wake the run loop by themselves (seconds).
constexpr NSTimeInterval kSlice = 0.01;

NSUInteger flagsOf(Uint16 mod) {
  NSUInteger flags = 0;
  if (mod & KMOD_SHIFT) flags |= NSShiftKeyMask;
  if (mod & KMOD_CTRL) flags |= NSControlKeyMask;
  if (mod & KMOD_ALT) flags |= NSAlternateKeyMask;
  if (mod & KMOD_GUI) flags |= NSCommandKeyMask;
  if (mod & KMOD_CAPS) flags |= NSAlphaShiftKeyMask;
  return flags;
}

// The modifiers held now, which for a quick press may no longer be those of the event.
NSUInteger sdlModifiers() { return flagsOf(SDL_GetModState()); }

NSTimeInterval now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Window base coordinates (points) of the centre of SDL pixel (x, y).
NSPoint basePoint(NSWindow* w, int x, int y) {
  const CGFloat s = w->backingScaleFactor();
  return NSMakePoint((x + 0.5) / s, w->contentSize().height - (y + 0.5) / s);
}

}  // namespace

std::shared_ptr<NSApplication> NSApplication::sharedApplication() {
  static const auto* app = new std::shared_ptr<NSApplication>(alloc<NSApplication>());
  return *app;
}

void NSApplication::setHeadless(BOOL headless) { gHeadless = headless; }

namespace {
std::string gWindowIconPath;  // [main thread]
}  // namespace

// An empty class leaves the environment as it is, while the icon path is replaced even by an empty
// one.
void NSApplication::kxSetWindowIdentity(const std::string& windowClass, const std::string& iconPNG) {
  // SDL takes the class from these when it creates a window.
  if (!windowClass.empty()) {
    setenv("SDL_VIDEO_X11_WMCLASS", windowClass.c_str(), 1);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass.c_str(), 1);
  }
  gWindowIconPath = iconPNG;
}

const std::string& NSApplication::kxWindowIconPath() { return gWindowIconPath; }

namespace {
double gBackingScale = 0;  // [main thread] 0: not chosen yet

bool headlessAsked() {
  const char* forced = std::getenv("KANTORIX_HEADLESS");
  return gHeadless || (forced && *forced && std::string(forced) != "0");
}
}  // namespace

void NSApplication::kxSetBackingScaleFactor(double scale) {
  gBackingScale = scale > 0 && std::isfinite(scale) ? KXNearestBackingScale(scale) : 0;
}

double NSApplication::kxBackingScaleFactor() {
  // An offscreen run has no X server to ask; the environment still says what the user wants.
  if (gBackingScale == 0)
    gBackingScale = KXChooseBackingScale(KXScaleInputsFromEnvironment(!headlessAsked())).scale;
  return gBackingScale;
}

BOOL NSApplication::isHeadless() {
  // A foreign window counts as a display of its own, so the application can be interactive without
  // SDL running.
  return gHeadless || (!kx::windowSystemRunning() && !kx::foreignWindowsOpen());
}

BOOL NSApplication::kxHasDisplay() { return kx::startWindowSystem(gHeadless); }

BOOL NSApplication::kxDisplayLost() { return kx::windowSystemLost() ? YES : NO; }

void KXSetCurrentModifierFlags(NSUInteger flags) {
  // The flags travel in a synthetic event that becomes the current event without passing through
  // the queue; the next event sent replaces it.
  NSApplication::sharedApplication()->setCurrentEvent(
      NSEvent::mouseEventWithType(NSApplicationDefined, NSPoint{}, flags, now(), 0));
}

// ---- Events ----

void NSApplication::postEvent(std::shared_ptr<NSEvent> event, BOOL atStart) {
  if (!event) return;
  if (atStart)
    queue_.push_front(std::move(event));
  else
    queue_.push_back(std::move(event));
  // Ends a wait inside the run loop early, so that nextEventMatchingMask searches the queue again
  // without using up its slice.
  CFRunLoopWakeUp(CFRunLoopGetMain());
}

namespace {

// A mouse button, motion or wheel event as the event of its window (null for a window or
// button we do not know).
std::shared_ptr<NSEvent> mouseEventOf(const SDL_Event& e, NSTimeInterval t) {
  if (e.type == SDL_MOUSEMOTION) {
    NSWindow* w = NSWindow::kxWindowForSDLID(e.motion.windowID);
    if (!w) return nullptr;
    // Plain moves serve the tooltips; with the left button down they are drags.
    const bool drag = (e.motion.state & SDL_BUTTON_LMASK) != 0;
    if (!drag && (e.motion.state & (SDL_BUTTON_MMASK | SDL_BUTTON_RMASK))) return nullptr;
    return NSEvent::mouseEventWithType(drag ? NSLeftMouseDragged : NSMouseMoved,
                                       basePoint(w, e.motion.x, e.motion.y), sdlModifiers(), t,
                                       w->windowNumber());
  }
  if (e.type == SDL_MOUSEWHEEL) {
    NSWindow* w = NSWindow::kxWindowForSDLID(e.wheel.windowID);
    if (!w) return nullptr;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return NSEvent::scrollWheelEvent(basePoint(w, x, y), sdlModifiers(), w->windowNumber(), e.wheel.x,
                                     e.wheel.y);
  }
  NSWindow* w = NSWindow::kxWindowForSDLID(e.button.windowID);
  if (!w) return nullptr;
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  NSEventType type;
  if (e.button.button == SDL_BUTTON_LEFT)
    type = down ? NSLeftMouseDown : NSLeftMouseUp;
  else if (e.button.button == SDL_BUTTON_RIGHT)
    type = down ? NSRightMouseDown : NSRightMouseUp;
  else
    return nullptr;
  return NSEvent::mouseEventWithType(type, basePoint(w, e.button.x, e.button.y), sdlModifiers(), t,
                                     w->windowNumber(), nullptr, 0, e.button.clicks);
}

// The key code of a key that comes without text input (0 for any other key).
unsigned short keyCodeWithoutText(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_BACKSPACE:
      return KXKeyCodeDelete;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KXKeyCodeReturn;
    case SDLK_ESCAPE:
      return KXKeyCodeEscape;
    case SDLK_TAB:
      return KXKeyCodeTab;
    case SDLK_LEFT:
      return KXKeyCodeLeft;
    case SDLK_RIGHT:
      return KXKeyCodeRight;
    case SDLK_DOWN:
      return KXKeyCodeDown;
    case SDLK_UP:
      return KXKeyCodeUp;
    case SDLK_HOME:
      return KXKeyCodeHome;
    case SDLK_END:
      return KXKeyCodeEnd;
    case SDLK_DELETE:
      return KXKeyCodeForwardDelete;
    default:
      return 0;
  }
}

// Text input and key presses as key-down events of their window (null for none).
std::shared_ptr<NSEvent> keyEventOf(const SDL_Event& e, NSTimeInterval t) {
  if (e.type == SDL_TEXTINPUT) {
    NSWindow* w = NSWindow::kxWindowForSDLID(e.text.windowID);
    if (!w) return nullptr;
    // The key-down before the text says whether the key is held and repeating.
    return NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, gTextKeyModifiers, t, w->windowNumber(), nullptr,
                                     e.text.text, e.text.text, gTextKeyRepeats, 0);
  }
  gTextKeyRepeats = e.key.repeat != 0;
  gTextKeyModifiers = flagsOf(e.key.keysym.mod);
  NSWindow* w = NSWindow::kxWindowForSDLID(e.key.windowID);
  if (!w) return nullptr;
  const unsigned short code = keyCodeWithoutText(e.key.keysym.sym);
  std::string chars = kx::charactersOfKey(code);
  std::string ignoringModifiers = chars;
  // Printable keys arrive as text input, except with Control held, when the window system
  // sends no text: a letter then comes from here, as Cocoa gives it (the control character,
  // and the letter ignoring the modifiers).
  // Space with Control is Space (a focused button is pressed, as Control+click).
  const SDL_Keycode sym = e.key.keysym.sym;
  if (code == 0 && (e.key.keysym.mod & KMOD_CTRL) && sym >= SDLK_a && sym <= SDLK_z) {
    chars = std::string(1, static_cast<char>(sym - SDLK_a + 1));
    ignoringModifiers = std::string(1, static_cast<char>(sym));
  } else if (code == 0 && (e.key.keysym.mod & KMOD_CTRL) && sym == SDLK_SPACE) {
    chars = ignoringModifiers = " ";
  } else if (code == 0) {
    return nullptr;
  }
  return NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, gTextKeyModifiers, t, w->windowNumber(), nullptr,
                                   chars, ignoringModifiers, e.key.repeat != 0, code);
}

// Closing, resizing, leaving and exposing go to the window itself; returns whether something
// the caller must react to happened (a close or a resize).
bool handleWindowEvent(const SDL_WindowEvent& e) {
  NSWindow* w = NSWindow::kxWindowForSDLID(e.windowID);
  if (!w) return false;
  if (e.event == SDL_WINDOWEVENT_CLOSE) {
    auto keep = w->selfAs<NSWindow>();
    callCatchingExceptions("window close", [&] { w->performClose(nil); });
    return true;
  }
  if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    auto keep = w->selfAs<NSWindow>();
    callCatchingExceptions("window resize", [&] { w->kxWindowSystemResizedInPixels(e.data1, e.data2); });
    return true;
  }
  if (e.event == SDL_WINDOWEVENT_LEAVE)
    w->kxHideToolTip();
  else if (e.event == SDL_WINDOWEVENT_EXPOSED)
    w->kxPresent();
  return false;
}

}  // namespace

BOOL NSApplication::pumpWindowSystem() {
  BOOL any = kx::pumpForeignWindows() ? YES : NO;
  if (!kx::windowSystemRunning()) return any;
  if (kx::closeWindowsOfLostDisplay()) return YES;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    std::shared_ptr<NSEvent> event;
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEWHEEL:
        event = mouseEventOf(e, now());
        break;
      case SDL_TEXTINPUT:
      case SDL_KEYDOWN:
        event = keyEventOf(e, now());
        break;
      case SDL_WINDOWEVENT:
        if (handleWindowEvent(e.window)) any = YES;
        break;
      default:
        break;
    }
    if (!event) continue;
    postEvent(std::move(event), NO);
    any = YES;
  }
  // The poll itself is where a lost display shows first.
  if (kx::closeWindowsOfLostDisplay()) any = YES;
  return any;
}

// Returns the oldest queued event whose type is in the mask; others stay queued in order. With no
// expiration, or one already past, the queue is searched, the run loop gets one pass of zero
// length, and the queue is searched once more before nullptr is returned. The deadline is checked
// only after a search, so a waiting event is returned even when time is up.
std::shared_ptr<NSEvent> NSApplication::nextEventMatchingMask(NSUInteger mask,
                                                              const std::shared_ptr<NSDate>& expiration,
                                                              NSStringArg mode, BOOL dequeue) {
  const std::string modeName = mode.isNil() ? NSDefaultRunLoopMode->str() : mode.str();
  auto loop = NSRunLoop::mainRunLoop();
  for (bool first = true;; first = false) {
    pumpWindowSystem();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (mask & (1UL << (*it)->type())) {
        // Copied before the erase, which invalidates the iterator.
        auto event = *it;
        if (dequeue) queue_.erase(it);
        return event;
      }
    }
    const NSTimeInterval remaining = expiration ? expiration->timeIntervalSinceNow() : -1;
    if (!first && !(remaining > 0)) return nullptr;
    // Short slices make sure SDL and X are polled again soon: with 0.25 s remaining the slice is
    // 0.01 s, with 0.004 s remaining it is 0.004 s.
    const NSTimeInterval slice = remaining > 0 ? std::fmin(remaining, kSlice) : 0;
    const NSTimeInterval started = now();
    const BOOL ran = loop->runMode(modeName, NSDate::dateWithTimeIntervalSinceNow(slice));
    kx::displayAllWindows();
    // A mode with nothing in it returns at once; wait out the slice instead of spinning.
    const NSTimeInterval left = slice - (now() - started);
    // If the mode returned after 0.002 s of a 0.01 s slice, this sleeps the other 0.008 s. An
    // event queued meanwhile skips the sleep.
    if (!ran && left > 0 && queue_.empty()) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
}

void NSApplication::sendEvent(const std::shared_ptr<NSEvent>& event) {
  if (!event) return;
  current_ = event;
  if (event->type() == NSLeftMouseDown) trackingCancelled_ = NO;  // a new press tracks afresh
  if (event->type() == NSApplicationDefined) return;
  NSWindow* window = NSWindow::kxWindowWithNumber(event->windowNumber());
  if (!window) return;
  // A modal session takes the user's input for its own window only.
  if (modalWindow_ && window != modalWindow_) return;
  auto keep = window->selfAs<NSWindow>();
  callCatchingExceptions("event handler", [&] { window->sendEvent(event.get()); });
}

void NSApplication::kxCancelTracking() {
  auto mode = NSRunLoop::mainRunLoop()->currentMode();
  if (mode && mode->isEqualToString(NSEventTrackingRunLoopMode)) trackingCancelled_ = YES;
}

void NSApplication::run() {
  running_ = YES;
  // Forgets a stop requested before the loop began.
  stopRequested_ = NO;
  while (!stopRequested_) {
    auto event = nextEventMatchingMask(NSAnyEventMask, NSDate::distantFuture(), NSDefaultRunLoopMode, YES);
    if (event) sendEvent(event);
  }
  stopRequested_ = NO;
  running_ = NO;
}

void NSApplication::stop(const id&) {
  // The flag is read between events: when a handler calls this, run() returns after that handler,
  // and events still queued stay there for a later loop.
  stopRequested_ = YES;
  // Wake the loop so it notices now rather than at the next real event.
  postEvent(NSEvent::applicationDefinedEvent(0, 0), NO);
}

void NSApplication::kxRunFor(NSTimeInterval seconds, NSStringArg mode) {
  // The deadline is fixed once, so handling events does not extend it. Events already waiting when
  // it passes are still delivered before the return.
  auto until = NSDate::dateWithTimeIntervalSinceNow(seconds);
  while (true) {
    auto event = nextEventMatchingMask(NSAnyEventMask, until, mode, YES);
    if (!event) return;
    sendEvent(event);
  }
}

// Delivers what is queued without polling the window system or waiting. Events that handlers post
// meanwhile are delivered too, and the redraw happens once at the end.
void NSApplication::kxDispatchQueuedEvents() {
  while (!queue_.empty()) {
    auto event = queue_.front();
    // Removed before it is sent, so that a nested loop started by the handler cannot deliver it
    // again.
    queue_.pop_front();
    sendEvent(event);
  }
  kx::displayAllWindows();
}

// ---- Modal sessions ----

NSInteger NSApplication::runModalForWindow(NSWindow* window) { return kxRunModalForWindow(window, nullptr); }

// Runs until stopModalWithCode is called or the window is no longer visible, which counts as an
// abort. The callback runs at most once, after the first pass, and is skipped if that pass already
// ended the session.
NSInteger NSApplication::kxRunModalForWindow(NSWindow* window, const std::function<void()>& afterFirstPass) {
  if (!window) return NSRunAbortedResponse;
  // Sessions can nest: the outer window and stop flag are saved here and restored below, so ending
  // the inner session does not end the outer one.
  NSWindow* previous = modalWindow_;
  const bool previousStop = modalStop_;
  modalWindow_ = window;
  modalStop_ = false;
  modalCode_ = NSRunStoppedResponse;
  // Keeps the window valid for the visibility check and orderOut, even if a handler drops it.
  auto keep = window->selfAs<NSWindow>();
  window->makeKeyAndOrderFront(nil);
  bool first = true;
  while (!modalStop_) {
    // The first pass only polls, so that a scripted answer is given after one pass.
    auto event =
        nextEventMatchingMask(NSAnyEventMask, first ? nullptr : NSDate::dateWithTimeIntervalSinceNow(0.25),
                              NSModalPanelRunLoopMode, YES);
    if (event) sendEvent(event);
    if (first) {
      first = false;
      if (afterFirstPass && !modalStop_) callCatchingExceptions("modal session", afterFirstPass);
    }
    // Checked after every pass. Passes wait about 0.25 s at most for an event, so a window hidden
    // without any event is still noticed. A code already set by a stop is not overwritten.
    if (!window->isVisible() && !modalStop_) modalStop_ = true, modalCode_ = NSRunAbortedResponse;
  }
  const NSInteger code = modalCode_;
  modalWindow_ = previous;
  modalStop_ = previousStop;
  window->orderOut(nil);
  return code;
}

void NSApplication::stopModal() { stopModalWithCode(NSRunStoppedResponse); }

void NSApplication::stopModalWithCode(NSInteger code) {
  // Without a session there is nothing to end, and the code is discarded.
  if (!modalWindow_) return;
  modalCode_ = code;
  // Only marks the session as ended; the loop in kxRunModalForWindow sees it when its current pass
  // is over.
  modalStop_ = true;
  CFRunLoopWakeUp(CFRunLoopGetMain());
}

void NSApplication::abortModal() { stopModalWithCode(NSRunAbortedResponse); }
