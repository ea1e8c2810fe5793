/*
 * Turns cents into a needle column and draws it over a filled background, with setTune storing the
 * state and drawRect recording what it painted.
 */
#include "KXAU_TunerMeter.h"

#include <AppKit/NSBezierPath.h>
#include <Foundation/NSClassRegistry.h>

std::shared_ptr<NSView> KXAU_TunerMeter::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nil;
  // drawRect uses the three colours without a nil check, so this initialiser must run before the
  // first redraw.
  inTuneColor = NSColor::colorWithCalibratedRed(0.0, 150.0 / 255.0, 0.0, 1.0);
  outTuneColor = NSColor::colorWithCalibratedRed(238.0 / 255.0, 0.0, 0.0, 1.0);
  background = NSColor::colorWithCalibratedWhite(241.0 / 255.0, 1.0);
  return selfAs<NSView>();
}

void KXAU_TunerMeter::setTune(int cents, BOOL flag) {
  inTune = flag;
  // Clamped before adding, so that no int can overflow.
  tune = cents < -50 ? 0 : cents > 50 ? 100 : cents + 50;
  // For example, 12 cents give column 62; a change of the flag alone redraws too, because it picks
  // the colour.
  if (inTune != displayInTune || tune != displayTune) setNeedsDisplay(YES);
}

void KXAU_TunerMeter::drawRect(NSRect r) {
  background->set();
  NSBezierPath::fillRect(r);
  displayTune = tune;
  displayInTune = inTune;

  // A one-pixel line centred on column `tune`.
  const CGFloat x = tune + 0.5;
  auto path = NSBezierPath::bezierPath();
  path->moveToPoint(NSMakePoint(x, 0));
  path->lineToPoint(NSMakePoint(x, r.size.height));
  path->closePath();
  (inTune ? inTuneColor : outTuneColor)->set();
  path->stroke();
}

KX_REGISTER_CLASS(KXAU_TunerMeter, [] { return NSClassBuilder<KXAU_TunerMeter>("NSView").build(); });
