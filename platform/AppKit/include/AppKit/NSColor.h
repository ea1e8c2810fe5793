// Colours: device/calibrated RGB with alpha, components 0.0 ... 1.0.
#pragma once

#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <memory>

class NSColor : public NSObject {
  KX_CLASS_NAME(NSColor)

 public:
  NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  // Colours are values too (the graphics context keeps its current colours by value).
  NSColor(const NSColor& other)
      : NSObject(), red_(other.red_), green_(other.green_), blue_(other.blue_), alpha_(other.alpha_) {}
  NSColor& operator=(const NSColor& other) {
    red_ = other.red_;
    green_ = other.green_;
    blue_ = other.blue_;
    alpha_ = other.alpha_;
    return *this;
  }

  // +colorWithCalibratedRed:green:blue:alpha:
  static std::shared_ptr<NSColor> colorWithCalibratedRed(CGFloat red, CGFloat green, CGFloat blue,
                                                         CGFloat alpha);
  static std::shared_ptr<NSColor> colorWithDeviceRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  // +colorWithCalibratedWhite:alpha:
  static std::shared_ptr<NSColor> colorWithCalibratedWhite(CGFloat white, CGFloat alpha);
  static std::shared_ptr<NSColor> colorWithDeviceWhite(CGFloat white, CGFloat alpha);

  static std::shared_ptr<NSColor> whiteColor();
  static std::shared_ptr<NSColor> blackColor();
  static std::shared_ptr<NSColor> clearColor();
  static std::shared_ptr<NSColor> grayColor();       // white 0.5
  static std::shared_ptr<NSColor> lightGrayColor();  // white 2/3
  static std::shared_ptr<NSColor> darkGrayColor();   // white 1/3
  static std::shared_ptr<NSColor> redColor();
  static std::shared_ptr<NSColor> greenColor();
  static std::shared_ptr<NSColor> blueColor();

  // Makes this the current fill and stroke colour of the current graphics context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  CGFloat redComponent() const { return red_; }
  CGFloat greenComponent() const { return green_; }
  CGFloat blueComponent() const { return blue_; }
  CGFloat alphaComponent() const { return alpha_; }
  std::shared_ptr<NSColor> colorWithAlphaComponent(CGFloat alpha) const;
  // Mixes `fraction` (0...1) of `color` into this one; for hover and pressed shades.
  std::shared_ptr<NSColor> blendedColorWithFraction(CGFloat fraction, const NSColor& color) const;

  bool operator==(const NSColor& other) const;

 private:
  CGFloat red_, green_, blue_, alpha_;
};
