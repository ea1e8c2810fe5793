/*
 * Draws and operates push buttons, toggles, check boxes and radio buttons, all told apart by
 * type_. Mouse tracking, Space, the key equivalent and performClick each check that the button is
 * enabled and end in userClicked, which updates the state before it sends the action, so the
 * target sees the new state. Setting the state from code sends no action. Changes only mark the
 * view for redrawing, and drawRect then reads the current state.
 */
#include <AppKit/NSButton.h>
#include <AppKit/NSWindow.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"
#include "Tracking.h"

#include <cmath>

std::shared_ptr<NSView> NSButton::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  alignment_ = NSCenterTextAlignment;
  font_ = NSFont::systemFontOfSize(12);
  return selfAs<NSView>();
}

bool NSButton::keepsState() const {
  return type_ == NSPushOnPushOffButton || type_ == NSToggleButton || type_ == NSSwitchButton ||
         type_ == NSRadioButton || type_ == NSOnOffButton;
}

// The alignment is reset along with the type, so a custom alignment has to be set afterwards.
// Moving to a type without a state also switches an "on" button off.
void NSButton::setButtonType(NSButtonType type) {
  type_ = type;
  alignment_ =
      (type == NSSwitchButton || type == NSRadioButton) ? NSLeftTextAlignment : NSCenterTextAlignment;
  if (!keepsState()) state_ = NSOffState;
  setNeedsDisplay(YES);
}

void NSButton::setTitle(const std::string& title) {
  if (title_ == title) return;
  title_ = title;
  setNeedsDisplay(YES);
}

void NSButton::setState(NSInteger state) {
  // Buttons without a state stay off; only on and off exist here, any non-zero is on.
  const NSInteger s = keepsState() && state != NSOffState ? NSOnState : NSOffState;
  if (s == state_) return;
  state_ = s;
  setNeedsDisplay(YES);
}

// Does not test enabled_; that is left to the callers. A click can only turn a radio button on, so
// turning one off takes setState.
void NSButton::userClicked() {
  if (keepsState()) {
    if (type_ == NSRadioButton)
      state_ = NSOnState;
    else
      state_ = state_ == NSOnState ? NSOffState : NSOnState;
    setNeedsDisplay(YES);
  }
  sendAction();
}

void NSButton::performClick(const id&) {
  if (!enabled_) return;
  userClicked();
}

// Space presses the focused button, as a click does.
void NSButton::keyDown(NSEvent* event) {
  if (enabled_ && event->characters() == " ") {
    // A held key presses once. The repeats are still swallowed here, not passed to the superclass.
    if (!event->isARepeat()) userClicked();
    return;
  }
  NSControl::keyDown(event);
}

BOOL NSButton::performKeyEquivalent(NSEvent* event) {
  // The empty test matters: an event without characters would otherwise match a button that has no
  // key equivalent.
  if (keyEquivalent_.empty() || !enabled_ || isHiddenOrHasHiddenAncestor()) return NO;
  // Shift is not in this mask, so a shifted key can still match through its characters.
  if (event->modifierFlags() & (NSControlKeyMask | NSAlternateKeyMask | NSCommandKeyMask)) return NO;
  if (event->characters() != keyEquivalent_) return NO;
  if (!event->isARepeat()) userClicked();
  return YES;
}

void NSButton::mouseDown(NSEvent* event) {
  if (!enabled_) return;
  // Events handled while tracking, or the action itself, may drop the last outside reference; this
  // one keeps the button alive until the method ends.
  auto keep = selfAs<NSButton>();
  pressed_ = true;
  setNeedsDisplay(YES);
  displayIfNeeded();
  bool inside = true;
  // pressed_ follows the pointer, so the face pops up when it is dragged off and goes down again
  // when it returns. A null event ends the loop with `inside` at its last value, possibly still
  // true, which is why the cancelled flag is checked before the click counts.
  while (auto next = kx::nextTrackingEvent()) {
    inside = NSPointInRect(convertPoint(next->locationInWindow(), nullptr), bounds_);
    if (inside != pressed_) {
      pressed_ = inside;
      setNeedsDisplay(YES);
    }
    if (next->type() == NSLeftMouseUp) break;
  }
  pressed_ = false;
  setNeedsDisplay(YES);
  if (inside && !NSApplication::sharedApplication()->kxTrackingCancelled()) userClicked();
}

void NSButton::drawRect(NSRect) {
  const NSRect b = bounds_;
  if (type_ == NSSwitchButton || type_ == NSRadioButton) {
    const CGFloat side = 14;
    // Rounding down keeps the box on whole points: a height of 25 gives floor(5.5) = 5.
    const NSRect box = NSMakeRect(1, std::floor((b.size.height - side) / 2), side, side);
    const bool on = state_ == NSOnState;
    const NSColor fill = on         ? KXTheme::accent()
                         : pressed_ ? KXTheme::facePressed()
                                    : KXTheme::fieldBackground();
    if (type_ == NSRadioButton) {
      kx::fillOval(box, kx::dimmed(fill, enabled_));
      if (!on)
        kx::strokeOval(box, kx::dimmed(KXTheme::border(), enabled_));
      else
        kx::fillOval(NSMakeRect(box.origin.x + 4.5, box.origin.y + 4.5, 5, 5), NSColor(1, 1, 1, 1));
    } else {
      kx::fillRoundedRect(box, 3, kx::dimmed(fill, enabled_));
      if (!on)
        kx::strokeRoundedRect(box, 3, kx::dimmed(KXTheme::border(), enabled_));
      else
        kx::drawCheckMark(box, NSColor(1, 1, 1, enabled_ ? 1 : 0.8));
    }
    KXDrawText(title_, NSMakeRect(side + 7, 0, b.size.width - side - 7, b.size.height), *font_,
               enabled_ ? KXTheme::text() : KXTheme::textDisabled(), NSLeftTextAlignment);
    return;
  }
  const NSRect face = NSMakeRect(0.5, 0.5, b.size.width - 1, b.size.height - 1);
  // The default button (Return) wears the accent colour, as an "on" button does.
  const bool on = state_ == NSOnState || keyEquivalent_ == "\r";
  NSColor fill = pressed_ ? KXTheme::facePressed() : on ? KXTheme::accent() : KXTheme::face();
  kx::fillRoundedRect(face, 4, kx::dimmed(fill, enabled_));
  // An accent-coloured face goes without a border until it is pressed, when it takes the ordinary
  // pressed look and dark text.
  if (!on || pressed_)
    kx::strokeRoundedRect(NSMakeRect(0, 0, b.size.width, b.size.height), 4,
                          kx::dimmed(KXTheme::border(), enabled_));
  const NSColor text = !enabled_           ? KXTheme::textDisabled()
                       : (on && !pressed_) ? NSColor(1, 1, 1, 1)
                                           : KXTheme::text();
  KXDrawText(title_, NSMakeRect(4, 0, b.size.width - 8, b.size.height), *font_, text, alignment_);
}
