/*
 * Represents a colour as four components from 0 to 1 and hands it to the current graphics context
 * for filling and stroking. The factories and the derived colours all go through one constructor,
 * so its clamping applies to each of them. Calibrated and device variants give the same
 * components. Derived colours are new objects, and the source colour stays as it was.
 */
#include <AppKit/NSColor.h>

#include "AppKitPrivate.h"

#include <algorithm>
#include <cmath>

namespace {
// Components outside 0...1 (or NaN) are clamped so cairo never sees them.
CGFloat clamp01(CGFloat v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
}  // namespace

// A component of 1.5 becomes 1, and -0.2 or NaN becomes 0. With no NaN stored, a colour always
// equals itself.
NSColor::NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : red_(clamp01(red)), green_(clamp01(green)), blue_(clamp01(blue)), alpha_(clamp01(alpha)) {}

std::shared_ptr<NSColor> NSColor::colorWithCalibratedRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return alloc<NSColor>(r, g, b, a);
}
std::shared_ptr<NSColor> NSColor::colorWithDeviceRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  return alloc<NSColor>(r, g, b, a);
}
std::shared_ptr<NSColor> NSColor::colorWithCalibratedWhite(CGFloat w, CGFloat a) {
  return alloc<NSColor>(w, w, w, a);
}
std::shared_ptr<NSColor> NSColor::colorWithDeviceWhite(CGFloat w, CGFloat a) {
  return alloc<NSColor>(w, w, w, a);
}
std::shared_ptr<NSColor> NSColor::whiteColor() { return colorWithCalibratedWhite(1, 1); }
std::shared_ptr<NSColor> NSColor::blackColor() { return colorWithCalibratedWhite(0, 1); }
std::shared_ptr<NSColor> NSColor::clearColor() { return colorWithCalibratedWhite(0, 0); }
std::shared_ptr<NSColor> NSColor::grayColor() { return colorWithCalibratedWhite(0.5, 1); }
std::shared_ptr<NSColor> NSColor::lightGrayColor() { return colorWithCalibratedWhite(2.0 / 3, 1); }
std::shared_ptr<NSColor> NSColor::darkGrayColor() { return colorWithCalibratedWhite(1.0 / 3, 1); }
std::shared_ptr<NSColor> NSColor::redColor() { return colorWithCalibratedRed(1, 0, 0, 1); }
std::shared_ptr<NSColor> NSColor::greenColor() { return colorWithCalibratedRed(0, 1, 0, 1); }
std::shared_ptr<NSColor> NSColor::blueColor() { return colorWithCalibratedRed(0, 0, 1, 1); }

void NSColor::set() const {
  setFill();
  setStroke();
}

// Without a current context this does nothing, and the colour is not remembered for later.
void NSColor::setFill() const {
  if (auto c = NSGraphicsContext::currentContext()) c->setFillColor(*this);
}

void NSColor::setStroke() const {
  if (auto c = NSGraphicsContext::currentContext()) c->setStrokeColor(*this);
}

std::shared_ptr<NSColor> NSColor::colorWithAlphaComponent(CGFloat alpha) const {
  return alloc<NSColor>(red_, green_, blue_, alpha);
}

// A fraction of 0 gives this colour and 1 gives the other, alpha included. Red 0.2 blended towards
// 0.6 by 0.25 gives 0.3. The fraction is clamped first, so the result stays between both colours.
std::shared_ptr<NSColor> NSColor::blendedColorWithFraction(CGFloat f, const NSColor& c) const {
  f = clamp01(f);
  return alloc<NSColor>(red_ + (c.red_ - red_) * f, green_ + (c.green_ - green_) * f,
                        blue_ + (c.blue_ - blue_) * f, alpha_ + (c.alpha_ - alpha_) * f);
}

// Exact comparison without tolerance, so colours computed in different ways may differ by a
// rounding error.
bool NSColor::operator==(const NSColor& o) const {
  return red_ == o.red_ && green_ == o.green_ && blue_ == o.blue_ && alpha_ == o.alpha_;
}
