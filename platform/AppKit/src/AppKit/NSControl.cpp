/*
 * Provides what the controls share: a value, target-action delivery, font and alignment, and the
 * colour palette they draw with. The value is kept as a double; the integer and string accessors
 * convert to and from it, and their setters go through setDoubleValue, which asks for a redraw
 * only when the value changes.
 */
#include <AppKit/NSControl.h>
#include <AppKit/NSWindow.h>
#include <CoreFoundation/KXCLocale.h>
#include <Foundation/KXMainThread.h>

#include "AppKitPrivate.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

std::shared_ptr<NSView> NSControl::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nullptr;
  setTag(0);
  return selfAs<NSView>();
}

BOOL NSControl::sendAction(const SEL& action, const id& target) {
  KX_ASSERT_MAIN_THREAD();
  if (!action || !target) return NO;
  // The action may release the control, so the sender is held until the call returns.
  auto keep = self();
  action(target.get(), keep);
  return YES;
}

void NSControl::setEnabled(BOOL flag) {
  if (enabled_ == flag) return;
  enabled_ = flag;
  // A disabled control must not keep the keyboard focus. By now enabled_ is already false, which
  // code run by the focus change will see.
  if (!flag && window() && window()->firstResponder() == this) window()->kxFocusLeaves(this);
  setNeedsDisplay(YES);
}

int NSControl::intValue() const {
  // Converting NaN or an out-of-range double to int is undefined. Non-finite values therefore give
  // 0 and others are clamped first: 3e9 becomes 2147483647, while 2.9 is cut to 2.
  if (!std::isfinite(value_)) return 0;
  return static_cast<int>(std::fmax(std::fmin(value_, 2147483647.0), -2147483648.0));
}

void NSControl::setIntValue(int value) { setDoubleValue(value); }

double NSControl::doubleValue() const { return value_; }

void NSControl::setDoubleValue(double value) {
  if (value_ == value) return;
  value_ = value;
  setNeedsDisplay(YES);
}

std::string NSControl::stringValue() const {
  std::ostringstream out;
  // The stream's default of six significant digits applies, so one third reads "0.333333".
  out << value_;
  return out.str();
}

void NSControl::setStringValue(const std::string& value) {
  setDoubleValue(KXStringToDouble(value.c_str(), nullptr));
}

void NSControl::setFont(std::shared_ptr<NSFont> font) {
  if (!font) return;
  font_ = std::move(font);
  setNeedsDisplay(YES);
}

void NSControl::setAlignment(NSTextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay(YES);
}

// Never destroyed, as the other process-wide objects: an editor may draw during exit.
namespace KXTheme {
// Each colour is built on first use, and callers share a reference to that one object.
const NSColor& accent() {
  static const auto* c = new NSColor(0.16, 0.45, 0.82, 1);
  return *c;
}
const NSColor& face() {
  static const auto* c = new NSColor(0.985, 0.985, 0.985, 1);
  return *c;
}
const NSColor& facePressed() {
  static const auto* c = new NSColor(0.84, 0.87, 0.91, 1);
  return *c;
}
const NSColor& border() {
  static const auto* c = new NSColor(0.66, 0.68, 0.71, 1);
  return *c;
}
const NSColor& text() {
  static const auto* c = new NSColor(0.12, 0.13, 0.15, 1);
  return *c;
}
const NSColor& textDisabled() {
  static const auto* c = new NSColor(0.62, 0.63, 0.65, 1);
  return *c;
}
const NSColor& fieldBackground() {
  static const auto* c = new NSColor(1, 1, 1, 1);
  return *c;
}
const NSColor& windowBackground() {
  static const auto* c = new NSColor(0.925, 0.93, 0.935, 1);
  return *c;
}
}  // namespace KXTheme
