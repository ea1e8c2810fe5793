/*
 * Paints the shared parts of controls as NSBezierPath shapes in the current graphics context. The
 * colour is set first and the path filled or stroked after it, and nothing here restores the
 * previous colour.
 */
#include "ControlDrawing.h"

#include "AppKitPrivate.h"

namespace kx {

void fillRoundedRect(NSRect rect, CGFloat radius, const NSColor& color) {
  color.setFill();
  NSBezierPath::bezierPathWithRoundedRect(rect, radius, radius)->fill();
}

void strokeRoundedRect(NSRect rect, CGFloat radius, const NSColor& color) {
  color.setStroke();
  // A stroke straddles its path, so the path moves in by half the one-unit line. For x 0 and width
  // 10 it runs from 0.5 to 9.5 and paints 0 to 10.
  const NSRect inner =
      NSMakeRect(rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1);
  NSBezierPath::bezierPathWithRoundedRect(inner, radius, radius)->stroke();
}

void fillOval(NSRect rect, const NSColor& color) {
  color.setFill();
  NSBezierPath::bezierPathWithOvalInRect(rect)->fill();
}

void strokeOval(NSRect rect, const NSColor& color) {
  color.setStroke();
  NSBezierPath::bezierPathWithOvalInRect(
      NSMakeRect(rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1))
      ->stroke();
}

void drawCheckMark(NSRect box, const NSColor& color) {
  auto path = NSBezierPath::bezierPath();
  const CGFloat x = box.origin.x, y = box.origin.y, w = box.size.width, h = box.size.height;
  // In a 20 by 20 box at the origin the points are (4.4, 10.4), (8.4, 14.4) and (15.6, 6). With y
  // growing downwards, the middle one is the lowest.
  path->moveToPoint({x + w * 0.22, y + h * 0.52});
  path->lineToPoint({x + w * 0.42, y + h * 0.72});
  path->lineToPoint({x + w * 0.78, y + h * 0.30});
  path->setLineWidth(2.0);
  path->setLineCapStyle(NSRoundLineCapStyle);
  path->setLineJoinStyle(NSRoundLineJoinStyle);
  color.setStroke();
  path->stroke();
}

void drawFocusRing(NSRect b) {
  const NSColor& a = KXTheme::accent();
  NSColor(a.redComponent(), a.greenComponent(), a.blueComponent(), 0.85).setStroke();
  auto ring = NSBezierPath::bezierPathWithRoundedRect(
      NSMakeRect(b.origin.x + 1, b.origin.y + 1, b.size.width - 2, b.size.height - 2), 3, 3);
  ring->setLineWidth(2.0);
  ring->stroke();
}

NSColor dimmed(const NSColor& c, bool enabled) {
  // Scales the alpha instead of replacing it, so a colour at 0.5 drops to 0.225 and stays fainter
  // than an opaque one, which drops to 0.45.
  if (enabled) return c;
  return NSColor(c.redComponent(), c.greenComponent(), c.blueComponent(), c.alphaComponent() * 0.45);
}

}  // namespace kx
