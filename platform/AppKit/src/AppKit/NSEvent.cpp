#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>

std::shared_ptr<NSEvent> NSEvent::mouseEventWithType(NSEventType type, NSPoint location,
                                                     NSUInteger modifierFlags,
                                                     NSTimeInterval timestamp,
                                                     NSInteger windowNumber, std::nullptr_t,
                                                     NSInteger eventNumber, NSInteger clickCount,
                                                     float pressure) {
  auto e = alloc<NSEvent>();
  e->type_ = type;
  e->location_ = location;
  e->modifiers_ = modifierFlags;
  e->timestamp_ = timestamp;
  e->windowNumber_ = windowNumber;
  e->clickCount_ = clickCount;
  return e;
}

std::shared_ptr<NSEvent> NSEvent::keyEventWithType(NSEventType type, NSPoint location,
                                                   NSUInteger modifierFlags,
                                                   NSTimeInterval timestamp,
                                                   NSInteger windowNumber, std::nullptr_t,
                                                   const std::string& characters,
                                                   const std::string& charactersIgnoringModifiers,
                                                   BOOL isARepeat, unsigned short keyCode) {
  auto e = alloc<NSEvent>();
  e->type_ = type;
  e->location_ = location;
  e->modifiers_ = modifierFlags;
  e->timestamp_ = timestamp;
  e->windowNumber_ = windowNumber;
  e->characters_ = characters;
  e->charactersIgnoringModifiers_ = charactersIgnoringModifiers;
  e->repeat_ = isARepeat;
  e->keyCode_ = keyCode;
  return e;
}

std::shared_ptr<NSEvent> NSEvent::applicationDefinedEvent(NSInteger windowNumber, NSInteger data1) {
  auto e = alloc<NSEvent>();
  e->type_ = NSApplicationDefined;
  e->windowNumber_ = windowNumber;
  e->data1_ = data1;
  return e;
}

std::shared_ptr<NSEvent> NSEvent::scrollWheelEvent(NSPoint location, NSUInteger modifierFlags,
                                                   NSInteger windowNumber, CGFloat deltaX,
                                                   CGFloat deltaY) {
  auto e = alloc<NSEvent>();
  e->type_ = NSScrollWheel;
  e->location_ = location;
  e->modifiers_ = modifierFlags;
  e->windowNumber_ = windowNumber;
  e->deltaX_ = deltaX;
  e->deltaY_ = deltaY;
  return e;
}

NSWindow* NSEvent::window() const { return NSWindow::kxWindowWithNumber(windowNumber_); }
