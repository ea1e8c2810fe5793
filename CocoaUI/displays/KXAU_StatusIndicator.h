// Detection activity: the "status" image with a band of inverted columns that moves one
// step per accepted pitch, in cycles of 200 steps. Not flipped, opaque. [main thread]
// Messages are virtual so that code outside the defining bundle can send them (see
// KXAU_KantorixGraph.h).
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

#include <memory>

class KXAU_StatusIndicator : public NSView {
  KX_CLASS_NAME(KXAU_StatusIndicator)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  // -setStatus: — the number of accepted pitches so far.
  virtual void setStatus(int status);
  virtual void increment();
  // The inversion argument shown for a status: (status mod 200) - 100, the remainder with
  // the dividend's sign, so -100...99 for a non-negative status.
  static int inversionStep(int status) { return status % 200 - 100; }

  // The status as an NSNumber: what a host reads as the count of accepted pitches.
  id accessibilityValue() const override;
  BOOL isOpaque() const override { return YES; }
  void drawRect(NSRect dirtyRect) override;

  // Fields, in declared order.
  std::shared_ptr<NSImage> statusImage;  // nil when the resource is missing: nothing is drawn
  int status = 0;
};
