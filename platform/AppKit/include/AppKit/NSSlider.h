// A slider of integer values between a minimum and a maximum, horizontal when it is wider
// than tall. While the user drags the knob the run loop runs in NSEventTrackingRunLoopMode,
// and the action is sent at every change of the value.
#pragma once

#include <AppKit/NSControl.h>

class NSSlider : public NSControl {
  KX_CLASS_NAME(NSSlider)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  void setMinValue(double value);
  void setMaxValue(double value);
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  // Values are rounded to whole numbers and clamped to the range; NaN leaves the value.
  void setDoubleValue(double value) override;
  void setIntValue(int value) override { setDoubleValue(value); }
  int intValue() const override { return static_cast<int>(value_); }
  BOOL isVertical() const { return frame_.size.height > frame_.size.width; }

  // The value a click at `point` (slider coordinates) gives.
  double valueAtPoint(NSPoint point) const;
  NSRect knobRect() const;
  // Ours: what a user's drag to `value` does (set, then the action if it changed).
  void kxUserSetValue(double value);

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent* event) override;
  BOOL kxTakesKeys() const override { return YES; }
  void keyDown(NSEvent* event) override;
  void scrollWheel(NSEvent* event) override;

 private:
  NSRect trackRect() const;

  double min_ = 0;
  double max_ = 100;
};
