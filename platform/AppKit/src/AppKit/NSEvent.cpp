/*
 * Builds the event objects passed to windows and views, and maps a few special keys to the
 * characters they type. Mouse, key and scroll events start from one helper that fills the common
 * fields, then add their own; application-defined events set just a window number and one data
 * value. An event stores its window as a number and looks the window up when asked.
 */
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"

// The fields every kind of event carries.
std::shared_ptr<NSEvent> NSEvent::kxEvent(NSEventType type, NSPoint location, NSUInteger modifierFlags,
                                          NSTimeInterval timestamp, NSInteger windowNumber) {
  auto e = alloc<NSEvent>();
  e->type_ = type;
  e->location_ = location;
  e->modifiers_ = modifierFlags;
  e->timestamp_ = timestamp;
  e->windowNumber_ = windowNumber;
  return e;
}

// The event number and pressure are accepted but not stored.
std::shared_ptr<NSEvent> NSEvent::mouseEventWithType(NSEventType type, NSPoint location,
                                                     NSUInteger modifierFlags, NSTimeInterval timestamp,
                                                     NSInteger windowNumber, std::nullptr_t,
                                                     NSInteger eventNumber, NSInteger clickCount,
                                                     float pressure) {
  auto e = kxEvent(type, location, modifierFlags, timestamp, windowNumber);
  e->clickCount_ = clickCount;
  return e;
}

std::shared_ptr<NSEvent> NSEvent::keyEventWithType(NSEventType type, NSPoint location,
                                                   NSUInteger modifierFlags, NSTimeInterval timestamp,
                                                   NSInteger windowNumber, std::nullptr_t,
                                                   const std::string& characters,
                                                   const std::string& charactersIgnoringModifiers,
                                                   BOOL isARepeat, unsigned short keyCode) {
  auto e = kxEvent(type, location, modifierFlags, timestamp, windowNumber);
  // Receivers look at both forms of a key: buttons compare characters(), while the pop-up menu
  // recognises Escape, Return and the arrows by keyCode(). A key event built by hand should set
  // the two consistently.
  e->characters_ = characters;
  e->charactersIgnoringModifiers_ = charactersIgnoringModifiers;
  e->repeat_ = isARepeat;
  e->keyCode_ = keyCode;
  return e;
}

// Location, modifiers and timestamp keep the values a new event starts with, so they carry no
// information here.
std::shared_ptr<NSEvent> NSEvent::applicationDefinedEvent(NSInteger windowNumber, NSInteger data1) {
  auto e = alloc<NSEvent>();
  e->type_ = NSApplicationDefined;
  e->windowNumber_ = windowNumber;
  e->data1_ = data1;
  return e;
}

std::shared_ptr<NSEvent> NSEvent::scrollWheelEvent(NSPoint location, NSUInteger modifierFlags,
                                                   NSInteger windowNumber, CGFloat deltaX, CGFloat deltaY) {
  // Scroll events have a timestamp of 0 and cannot be ordered by time against other events.
  auto e = kxEvent(NSScrollWheel, location, modifierFlags, 0, windowNumber);
  e->deltaX_ = deltaX;
  e->deltaY_ = deltaY;
  return e;
}

// Looked up afresh on each call; the event itself does not keep a window alive.
NSWindow* NSEvent::window() const { return NSWindow::kxWindowWithNumber(windowNumber_); }

// Returns string literals, so the result is never null and needs no freeing. Keys not listed give
// an empty string. The "\r" for Return is what NSButton compares with its key equivalent to find
// the default button.
const char* kx::charactersOfKey(unsigned short keyCode) {
  switch (keyCode) {
    case KXKeyCodeDelete:
      return "\x7f";
    case KXKeyCodeReturn:
      return "\r";
    case KXKeyCodeEscape:
      return "\x1b";
    case KXKeyCodeTab:
      return "\t";
    default:
      return "";
  }
}
