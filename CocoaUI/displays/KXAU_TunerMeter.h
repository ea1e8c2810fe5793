// The tuning needle: one vertical line on a light grey field, at the left edge for -50
// cents, in the middle for 0, at the right for +50; green in tune, red otherwise.
// Not flipped, opaque. [main thread]
// Messages are virtual so that code outside the defining bundle can send them (see
// KXAU_KantorixGraph.h).
#pragma once

#include <Foundation/NSGeometry.h>  // before NSColor.h, which uses CGFloat
#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>

#include <memory>

class KXAU_TunerMeter : public NSView {
  KX_CLASS_NAME(KXAU_TunerMeter)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  // -setTune:inTune: — cents (clamped to -50...+50) and the in-tune flag.
  virtual void setTune(int tune, BOOL inTune);
  BOOL isOpaque() const override { return YES; }
  void drawRect(NSRect dirtyRect) override;

  // Fields, in declared order.
  std::shared_ptr<NSColor> inTuneColor;
  std::shared_ptr<NSColor> outTuneColor;
  std::shared_ptr<NSColor> background;
  int tune = 0;  // needle column 0...100: cents + 50
  BOOL inTune = NO;
  int displayTune = 0;  // as last drawn
  BOOL displayInTune = NO;
};
