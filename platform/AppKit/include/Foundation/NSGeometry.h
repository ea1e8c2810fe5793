// Points, sizes and rectangles in view coordinates (doubles, as CGFloat on 64-bit).
#pragma once

#include <cmath>

using CGFloat = double;

struct NSPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const NSPoint&) const = default;
};

struct NSSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const NSSize&) const = default;
};

struct NSRect {
  NSPoint origin;
  NSSize size;
  // Compares all four numbers exactly, with no tolerance, so two empty rectangles with different
  // origins are unequal.
  bool operator==(const NSRect&) const = default;
};

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return {x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return {w, h}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline constexpr NSRect NSZeroRect{};

inline CGFloat NSMinX(const NSRect& r) { return r.origin.x; }
inline CGFloat NSMinY(const NSRect& r) { return r.origin.y; }
inline CGFloat NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
inline CGFloat NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }
inline CGFloat NSWidth(const NSRect& r) { return r.size.width; }
inline CGFloat NSHeight(const NSRect& r) { return r.size.height; }
// Negating the test makes a zero, negative or NaN width or height count as empty.
inline bool NSIsEmptyRect(const NSRect& r) { return !(r.size.width > 0 && r.size.height > 0); }
// The minimum edges are inside and the maximum edges outside: x 0 with width 10 holds 0 but not
// 10, so rectangles sharing an edge never both claim a point on it.
inline bool NSPointInRect(NSPoint p, const NSRect& r) {
  return p.x >= NSMinX(r) && p.x < NSMaxX(r) && p.y >= NSMinY(r) && p.y < NSMaxY(r);
}
inline NSRect NSIntersectionRect(const NSRect& a, const NSRect& b) {
  CGFloat x0 = std::fmax(NSMinX(a), NSMinX(b)), y0 = std::fmax(NSMinY(a), NSMinY(b));
  CGFloat x1 = std::fmin(NSMaxX(a), NSMaxX(b)), y1 = std::fmin(NSMaxY(a), NSMaxY(b));
  // Rectangles that only touch do not intersect: spans 0..10 and 10..20 give x0 = x1 = 10, and the
  // result is NSZeroRect, not an empty rectangle at 10.
  if (x1 <= x0 || y1 <= y0) return NSZeroRect;
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}
inline NSRect NSUnionRect(const NSRect& a, const NSRect& b) {
  // Without these checks NSZeroRect joined with x 5, width 10 would stretch to 0..15. When both
  // are empty, b comes back unchanged.
  if (NSIsEmptyRect(a)) return b;
  if (NSIsEmptyRect(b)) return a;
  CGFloat x0 = std::fmin(NSMinX(a), NSMinX(b)), y0 = std::fmin(NSMinY(a), NSMinY(b));
  CGFloat x1 = std::fmax(NSMaxX(a), NSMaxX(b)), y1 = std::fmax(NSMaxY(a), NSMaxY(b));
  return NSMakeRect(x0, y0, x1 - x0, y1 - y0);
}
