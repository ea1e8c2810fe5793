/*
 * Turns clicks, drags, arrow keys and wheel turns into whole-number values between min_ and max_,
 * and draws a groove, its filled part and a knob. User input goes through kxUserSetValue, which
 * sends the action when the value really changes; the plain setters send none. trackRect is the
 * shared geometry: valueAtPoint maps a point on it to a value, and knobRect maps the value back to
 * a place.
 */
#include <AppKit/NSSlider.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"
#include "Tracking.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr CGFloat kKnob = 14;  // knob diameter, pixels
}

std::shared_ptr<NSView> NSSlider::initWithFrame(NSRect frame) {
  if (!NSControl::initWithFrame(frame)) return nullptr;
  value_ = 0;
  return selfAs<NSView>();
}

void NSSlider::setMinValue(double v) {
  if (!std::isfinite(v)) return;
  min_ = v;
  // Drags the other end along, so that std::clamp below gets its ends in order. With a range of 0
  // to 10, a new minimum of 20 gives 20 to 20 and a value of 20.
  if (max_ < min_) max_ = min_;
  value_ = std::clamp(value_, min_, max_);
  setNeedsDisplay(YES);
}

void NSSlider::setMaxValue(double v) {
  if (!std::isfinite(v)) return;
  max_ = v;
  if (min_ > max_) min_ = max_;
  value_ = std::clamp(value_, min_, max_);
  setNeedsDisplay(YES);
}

void NSSlider::setDoubleValue(double v) {
  // NaN would pass through round and clamp; infinities are let in and end up at the nearest end of
  // the range.
  if (std::isnan(v)) return;
  v = std::clamp(std::round(v), std::ceil(min_), std::floor(max_));
  if (v == value_) return;
  value_ = v;
  setNeedsDisplay(YES);
}

// The knob's centre travels along this rectangle, half a knob short of each end so that the knob
// stays inside the bounds. A width of 114 gives a track of 100 starting at 7.
NSRect NSSlider::trackRect() const {
  const NSRect b = bounds_;
  if (isVertical()) return NSMakeRect(0, kKnob / 2, b.size.width, std::fmax(0, b.size.height - kKnob));
  return NSMakeRect(kKnob / 2, 0, std::fmax(0, b.size.width - kKnob), b.size.height);
}

// On that track of 100, x = 57 gives f = 0.5, which is 5 in a range of 0 to 10. Points past either
// end count as the end, and a track of no length gives the minimum.
double NSSlider::valueAtPoint(NSPoint p) const {
  const NSRect t = trackRect();
  double f = isVertical() ? (t.size.height > 0 ? (p.y - t.origin.y) / t.size.height : 0)
                          : (t.size.width > 0 ? (p.x - t.origin.x) / t.size.width : 0);
  f = std::clamp(f, 0.0, 1.0);
  return std::clamp(std::round(min_ + f * (max_ - min_)), std::ceil(min_), std::floor(max_));
}

NSRect NSSlider::knobRect() const {
  const NSRect t = trackRect();
  // An empty range would divide by zero; its knob rests at the start of the track.
  const double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  if (isVertical()) {
    const CGFloat cy = t.origin.y + f * t.size.height;
    return NSMakeRect(std::floor(bounds_.size.width / 2 - kKnob / 2), std::round(cy - kKnob / 2), kKnob,
                      kKnob);
  }
  const CGFloat cx = t.origin.x + f * t.size.width;
  return NSMakeRect(std::round(cx - kKnob / 2), std::floor(bounds_.size.height / 2 - kKnob / 2), kKnob,
                    kKnob);
}

void NSSlider::kxUserSetValue(double v) {
  if (!enabled_) return;
  const double before = value_;
  setDoubleValue(v);
  // Compared after rounding and clamping, so a drag within one step, or a key pressed at the end
  // of the range, sends nothing.
  if (value_ != before) sendAction();
}

// The arrows move the focused slider one step: left and down lower it, right and up raise it.
void NSSlider::keyDown(NSEvent* event) {
  const unsigned short key = event->keyCode();
  if (enabled_ && (key == KXKeyCodeLeft || key == KXKeyCodeDown)) return kxUserSetValue(value_ - 1);
  if (enabled_ && (key == KXKeyCodeRight || key == KXKeyCodeUp)) return kxUserSetValue(value_ + 1);
  NSControl::keyDown(event);
}

void NSSlider::mouseDown(NSEvent* event) {
  if (!enabled_) return;
  // The action may drop the last outside reference to the slider while the loop below still uses
  // it.
  auto keep = selfAs<NSSlider>();
  kxUserSetValue(valueAtPoint(convertPoint(event->locationInWindow(), nullptr)));
  displayIfNeeded();
  // Holds control until the left button goes up or no event comes, so each turn must draw for
  // itself. The release point is applied before the loop ends.
  while (auto next = kx::nextTrackingEvent()) {
    kxUserSetValue(valueAtPoint(convertPoint(next->locationInWindow(), nullptr)));
    displayIfNeeded();
    if (next->type() == NSLeftMouseUp) break;
  }
}

void NSSlider::scrollWheel(NSEvent* event) {
  if (!enabled_) return;
  // The vertical delta wins, the horizontal one serves when it is zero, and just the sign counts:
  // one step an event, however large the delta.
  const double step = event->deltaY() != 0 ? event->deltaY() : event->deltaX();
  if (step != 0) kxUserSetValue(value_ + (step > 0 ? 1 : -1));
}

void NSSlider::drawRect(NSRect) {
  const NSRect knob = knobRect();
  const CGFloat thick = 4;
  NSRect groove, filled;
  if (isVertical()) {
    const CGFloat x = std::floor(bounds_.size.width / 2 - thick / 2);
    const NSRect t = trackRect();
    groove = NSMakeRect(x, t.origin.y - 2, thick, t.size.height + 4);
    // Runs from the groove's start to the knob's centre: with the groove at 5 and the knob at 50,
    // it is 50 + 7 - 5 = 52 long.
    filled = NSMakeRect(x, groove.origin.y, thick, knob.origin.y + kKnob / 2 - groove.origin.y);
  } else {
    const CGFloat y = std::floor(bounds_.size.height / 2 - thick / 2);
    const NSRect t = trackRect();
    groove = NSMakeRect(t.origin.x - 2, y, t.size.width + 4, thick);
    filled = NSMakeRect(groove.origin.x, y, knob.origin.x + kKnob / 2 - groove.origin.x, thick);
  }
  kx::fillRoundedRect(groove, 2, kx::dimmed(NSColor(0.80, 0.81, 0.83, 1), enabled_));
  kx::fillRoundedRect(filled, 2, kx::dimmed(KXTheme::accent(), enabled_));
  kx::fillOval(knob, kx::dimmed(NSColor(1, 1, 1, 1), enabled_));
  kx::strokeOval(knob, kx::dimmed(KXTheme::border(), enabled_));
}
