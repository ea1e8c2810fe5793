// Paths of lines, rectangles, ovals and curves, stroked and filled in the current graphics
// context in the coordinates that are current when stroke or fill is called.
#pragma once

#include <AppKit/NSGraphics.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <vector>

enum NSLineCapStyle : int { NSButtLineCapStyle = 0, NSRoundLineCapStyle = 1, NSSquareLineCapStyle = 2 };
enum NSLineJoinStyle : int { NSMiterLineJoinStyle = 0, NSRoundLineJoinStyle = 1, NSBevelLineJoinStyle = 2 };
enum NSWindingRule : int { NSNonZeroWindingRule = 0, NSEvenOddWindingRule = 1 };

class NSBezierPath : public NSObject {
  KX_CLASS_NAME(NSBezierPath)

 public:
  enum class Element { MoveTo, LineTo, CurveTo, ClosePath };

  // +bezierPath: an empty path, line width 1.0, butt caps, no dash.
  static std::shared_ptr<NSBezierPath> bezierPath();
  static std::shared_ptr<NSBezierPath> bezierPathWithRect(NSRect rect);
  static std::shared_ptr<NSBezierPath> bezierPathWithOvalInRect(NSRect rect);
  // -bezierPathWithRoundedRect:xRadius:yRadius:
  static std::shared_ptr<NSBezierPath> bezierPathWithRoundedRect(NSRect rect, CGFloat xRadius,
                                                                 CGFloat yRadius);

  // Fill (source-over) and stroke of a rectangle with the current colour, line width 1.0.
  static void fillRect(NSRect rect);
  static void strokeRect(NSRect rect);
  static void strokeLineFromPoint(NSPoint from, NSPoint to);

  void moveToPoint(NSPoint point);
  void lineToPoint(NSPoint point);
  // -curveToPoint:controlPoint1:controlPoint2:
  void curveToPoint(NSPoint point, NSPoint controlPoint1, NSPoint controlPoint2);
  void closePath();
  void appendBezierPathWithRect(NSRect rect);
  void appendBezierPathWithOvalInRect(NSRect rect);
  void removeAllPoints();

  bool isEmpty() const { return elements_.empty(); }
  NSInteger elementCount() const { return static_cast<NSInteger>(elements_.size()); }
  NSPoint currentPoint() const { return current_; }
  NSRect bounds() const;

  void setLineWidth(CGFloat width) { lineWidth_ = width; }
  CGFloat lineWidth() const { return lineWidth_; }
  void setLineCapStyle(NSLineCapStyle style) { cap_ = style; }
  NSLineCapStyle lineCapStyle() const { return cap_; }
  void setLineJoinStyle(NSLineJoinStyle style) { join_ = style; }
  void setWindingRule(NSWindingRule rule) { winding_ = rule; }
  // -setLineDash:count:phase: — lengths in user units, alternately on and off, starting the
  // pattern `phase` units in. A count of 0 (or a null pattern) gives a solid line.
  void setLineDash(const CGFloat* pattern, NSInteger count, CGFloat phase);
  // -getLineDash:count:phase:
  void getLineDash(CGFloat* pattern, NSInteger* count, CGFloat* phase) const;

  void stroke() const;
  void fill() const;
  // Intersects the current clip with the path's interior.
  void addClip() const;

 private:
  struct Item {
    Element element;
    NSPoint points[3];
  };
  void append(Element element, NSPoint a, NSPoint b = {}, NSPoint c = {});
  void buildCairoPath(void* cairo) const;

  std::vector<Item> elements_;
  NSPoint current_{};
  NSPoint subpathStart_{};
  CGFloat lineWidth_ = 1.0;
  NSLineCapStyle cap_ = NSButtLineCapStyle;
  NSLineJoinStyle join_ = NSMiterLineJoinStyle;
  NSWindingRule winding_ = NSNonZeroWindingRule;
  std::vector<CGFloat> dash_;
  CGFloat dashPhase_ = 0;
};
