// Events: mouse, key and application-defined, with the window location and modifier flags.
#pragma once

#include <Foundation/NSGeometry.h>
#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>

// Defines the event record that carries mouse, key, scroll and application-defined input, with the
// constants used to filter and read it. One class serves each kind of event: static factories
// build it, private fields hold the values, and callers get const accessors but no setters. The
// event type is the link between the parts, since its number is also the bit position in the event
// masks. A window is recorded by number rather than by pointer, so holding an event does not keep
// its window alive.
class NSWindow;

// Each value is used as a shift count, so it must stay unique and below the bit width of unsigned
// long. The largest is 22, which fits even where long has 32 bits.
enum NSEventType : int {
  NSLeftMouseDown = 1,
  NSLeftMouseUp = 2,
  NSRightMouseDown = 3,
  NSRightMouseUp = 4,
  NSMouseMoved = 5,
  NSLeftMouseDragged = 6,
  NSKeyDown = 10,
  NSKeyUp = 11,
  NSFlagsChanged = 12,
  NSApplicationDefined = 15,
  NSScrollWheel = 22,
};

// Masks for nextEventMatchingMask: 1 << type.
inline constexpr NSUInteger NSEventMaskFromType(NSEventType type) { return 1UL << type; }
// Masks combine with |: left down and left up give 0x2 | 0x4 = 0x6. Types without a constant here,
// such as NSRightMouseDown, go through NSEventMaskFromType, which gives 1 << 3 = 0x8.
inline constexpr NSUInteger NSLeftMouseDownMask = 1UL << NSLeftMouseDown;
inline constexpr NSUInteger NSLeftMouseUpMask = 1UL << NSLeftMouseUp;
inline constexpr NSUInteger NSMouseMovedMask = 1UL << NSMouseMoved;
inline constexpr NSUInteger NSLeftMouseDraggedMask = 1UL << NSLeftMouseDragged;
inline constexpr NSUInteger NSKeyDownMask = 1UL << NSKeyDown;
inline constexpr NSUInteger NSKeyUpMask = 1UL << NSKeyUp;
inline constexpr NSUInteger NSApplicationDefinedMask = 1UL << NSApplicationDefined;
inline constexpr NSUInteger NSScrollWheelMask = 1UL << NSScrollWheel;
// Every bit is set, so this also covers the types that have no mask constant of their own.
inline constexpr NSUInteger NSAnyEventMask = ~0UL;

// Modifier flags.
inline constexpr NSUInteger NSAlphaShiftKeyMask = 1UL << 16;
// Each modifier has its own bit, so test with & rather than ==: Shift with Command is 0x20000 |
// 0x100000 = 0x120000. Event masks have the same NSUInteger type, so the compiler will not notice
// if the two are mixed up.
inline constexpr NSUInteger NSShiftKeyMask = 1UL << 17;    // 0x20000
inline constexpr NSUInteger NSControlKeyMask = 1UL << 18;  // 0x40000
inline constexpr NSUInteger NSAlternateKeyMask = 1UL << 19;
inline constexpr NSUInteger NSCommandKeyMask = 1UL << 20;

// Key codes we use (characters carry the rest).
inline constexpr unsigned short KXKeyCodeReturn = 36;
inline constexpr unsigned short KXKeyCodeTab = 48;
inline constexpr unsigned short KXKeyCodeDelete = 51;  // backspace
inline constexpr unsigned short KXKeyCodeEscape = 53;
inline constexpr unsigned short KXKeyCodeHome = 115;
// Backspace (51) and forward delete (117) are separate codes, so a handler for both must test
// both.
inline constexpr unsigned short KXKeyCodeForwardDelete = 117;
inline constexpr unsigned short KXKeyCodeEnd = 119;
inline constexpr unsigned short KXKeyCodeLeft = 123;
inline constexpr unsigned short KXKeyCodeRight = 124;
inline constexpr unsigned short KXKeyCodeDown = 125;
inline constexpr unsigned short KXKeyCodeUp = 126;

class NSEvent : public NSObject {
  KX_CLASS_NAME(NSEvent)

 public:
  // +mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:
  //  clickCount:pressure: — the location is in the window's base coordinates (origin at the
  // bottom left of the content area).
  static std::shared_ptr<NSEvent> mouseEventWithType(NSEventType type, NSPoint location,
                                                     NSUInteger modifierFlags, NSTimeInterval timestamp,
                                                     NSInteger windowNumber, std::nullptr_t context = nullptr,
                                                     NSInteger eventNumber = 0, NSInteger clickCount = 1,
                                                     float pressure = 1.0f);
  // +keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:
  //  charactersIgnoringModifiers:isARepeat:keyCode:
  static std::shared_ptr<NSEvent> keyEventWithType(NSEventType type, NSPoint location,
                                                   NSUInteger modifierFlags, NSTimeInterval timestamp,
                                                   NSInteger windowNumber, std::nullptr_t context,
                                                   const std::string& characters,
                                                   const std::string& charactersIgnoringModifiers,
                                                   BOOL isARepeat, unsigned short keyCode);
  // +otherEventWithType:... reduced to what wakes a loop: an application-defined event.
  static std::shared_ptr<NSEvent> applicationDefinedEvent(NSInteger windowNumber, NSInteger data1);

  // The accessors do not check the type. Test type() first, because a field that does not apply to
  // this kind of event still returns a value, such as 0 or an empty string.
  NSEventType type() const { return type_; }
  NSPoint locationInWindow() const { return location_; }
  NSUInteger modifierFlags() const { return modifiers_; }
  NSTimeInterval timestamp() const { return timestamp_; }
  NSInteger windowNumber() const { return windowNumber_; }
  // The window the event belongs to, or nil.
  NSWindow* window() const;
  NSInteger clickCount() const { return clickCount_; }
  // Both text accessors return references into the event, valid only while the event lives; copy
  // the string to keep it longer.
  const std::string& characters() const { return characters_; }
  const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  unsigned short keyCode() const { return keyCode_; }
  BOOL isARepeat() const { return repeat_; }
  CGFloat deltaX() const { return deltaX_; }
  CGFloat deltaY() const { return deltaY_; }
  NSInteger data1() const { return data1_; }

  // Ours: a scroll-wheel event (deltas in lines, positive y up).
  static std::shared_ptr<NSEvent> scrollWheelEvent(NSPoint location, NSUInteger modifierFlags,
                                                   NSInteger windowNumber, CGFloat deltaX, CGFloat deltaY);

 private:
  // Takes just the five values that mouse and key events share. Click count, text, key code,
  // deltas and data1 have no parameter here and must be set separately by a member.
  static std::shared_ptr<NSEvent> kxEvent(NSEventType type, NSPoint location, NSUInteger modifierFlags,
                                          NSTimeInterval timestamp, NSInteger windowNumber);
  NSEventType type_ = NSApplicationDefined;
  NSPoint location_{};
  NSUInteger modifiers_ = 0;
  NSTimeInterval timestamp_ = 0;
  NSInteger windowNumber_ = 0;
  // Starts at 0, unlike the clickCount argument of mouseEventWithType, which defaults to 1.
  NSInteger clickCount_ = 0;
  std::string characters_, charactersIgnoringModifiers_;
  unsigned short keyCode_ = 0;
  BOOL repeat_ = NO;
  CGFloat deltaX_ = 0, deltaY_ = 0;
  NSInteger data1_ = 0;
};
