// The input level: eight 4-pixel segments with 4-pixel gaps lit from the left, the eighth
// red (at full scale and above), and a peak-hold segment that falls one step every 0.2 s.
// Neither flipped nor opaque: only lit segments are painted. [main thread]
// Messages are virtual so that code outside the defining bundle can send them (see
// KXAU_KantorixGraph.h).
#pragma once

#include <Foundation/NSGeometry.h>  // before NSColor.h, which uses CGFloat
#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>

#include <memory>

class KXAU_LevelMeter : public NSView {
  KX_CLASS_NAME(KXAU_LevelMeter)

 public:
  // -setLevel: — 0...8 up to full scale.
  virtual void setLevel(int level);
  // -setDecay: — one decay after `delay` seconds, in the default, connection-reply, modal
  // panel and event-tracking modes, so the peak also falls under a menu or a save panel.
  virtual void setDecay(double delay);
  // One step of the peak's fall; from the run loop.
  virtual void decay();
  void drawRect(NSRect dirtyRect) override;

  // Fields, in declared order. The colours are made by the first drawRect:.
  std::shared_ptr<NSColor> green;
  std::shared_ptr<NSColor> red;
  int peak = 0;
  int level = 0;
  int displayLevel = 0;  // as last drawn
  BOOL decayTimer = NO;  // a decay is scheduled
};
