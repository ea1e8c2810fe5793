#include "KXAU_LevelMeter.h"

#include <AppKit/NSBezierPath.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSRunLoop.h>

namespace {

const SEL& decaySelector() {
  static const auto* selector = new SEL(makeSelector("decay", &KXAU_LevelMeter::decay));
  return *selector;
}

// The same list for every meter; made on first use.
const std::shared_ptr<NSArray>& decayModes() {
  static const auto* modes = new std::shared_ptr<NSArray>(NSArray::arrayWithObjects(
      {NSDefaultRunLoopMode, NSConnectionReplyMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode}));
  return *modes;
}

// Level 8 begins at full scale; its segment, the eighth, is the red one.
constexpr int kFullScaleLevel = 8;

NSRect segment(const NSRect& bounds, int i) { return NSMakeRect(8.0 * i, 0, 4.0, bounds.size.height); }

}  // namespace

void KXAU_LevelMeter::setLevel(int l) {
  if (peak <= l) peak = l;
  level = l;
  if (l != displayLevel) setNeedsDisplay(YES);
}

void KXAU_LevelMeter::setDecay(double delay) { performSelector(decaySelector(), nil, delay, decayModes()); }

void KXAU_LevelMeter::decay() {
  if (peak != 0) --peak;
  decayTimer = NO;
  setNeedsDisplay(YES);
}

void KXAU_LevelMeter::drawRect(NSRect) {
  if (!green) {
    green = NSColor::colorWithCalibratedRed(56.0 / 255.0, 117.0 / 255.0, 215.0 / 255.0, 1.0);
    red = NSColor::colorWithCalibratedRed(215.0 / 255.0, 56.0 / 255.0, 56.0 / 255.0, 1.0);
  }
  const NSRect b = bounds();
  displayLevel = level;

  green->set();
  // Segments past the right edge would be clipped anyway; an absurd level must not cost
  // billions of fills.
  const int visibleSegments = static_cast<int>(b.size.width / 8.0) + 1;
  const int lit = level < visibleSegments ? level : visibleSegments;
  for (int i = 0; i < lit; ++i) NSBezierPath::fillRect(segment(b, i));
  // Full scale and anything louder (a clipping input) lights the red segment: the warning
  // must not go out exactly when the singer clips.
  if (level >= kFullScaleLevel) {
    red->set();
    NSBezierPath::fillRect(segment(b, kFullScaleLevel - 1));
  } else if (peak != level && peak != 0) {
    if (peak >= kFullScaleLevel) {
      red->set();
      NSBezierPath::fillRect(segment(b, kFullScaleLevel - 1));
    } else {
      green->set();
      NSBezierPath::fillRect(segment(b, peak - 1));
    }
  }
  if (peak == 0) return;

  // While the level stands at the peak every redraw re-arms the decay, so the peak holds
  // until 0.2 s after the last redraw there.
  if (peak == level) {
    decayTimer = NO;
    NSObject::cancelPreviousPerformRequestsWithTarget(this, decaySelector(), nil);
  }
  if (!decayTimer) {
    decayTimer = YES;
    setDecay(0.2);
  }
}

KX_REGISTER_CLASS(KXAU_LevelMeter, [] { return NSClassBuilder<KXAU_LevelMeter>("NSView").build(); });
