/*
 * Paints rectangles with the current context's fill colour. The other functions all end in
 * NSRectFillUsingOperation, which draws nothing without a current context or for an empty
 * rectangle.
 */
#include <AppKit/NSGraphics.h>

#include "AppKitPrivate.h"

void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation operation) {
  cairo_t* cr = kx::currentCairo();
  if (!cr || NSIsEmptyRect(rect)) return;
  cairo_save(cr);
  // cairo_save does not cover the path, so a path left by earlier drawing would otherwise be
  // filled too.
  cairo_new_path(cr);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  switch (operation) {
    case NSCompositeClear:
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      break;
    case NSCompositeCopy:
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      break;
    default:
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      break;
  }
  kx::setSourceColor(cr, NSGraphicsContext::currentContext()->fillColor());
  cairo_fill(cr);
  cairo_restore(cr);
}

void NSRectFill(NSRect rect) { NSRectFillUsingOperation(rect, NSCompositeCopy); }

void NSEraseRect(NSRect rect) { NSRectFillUsingOperation(rect, NSCompositeClear); }

void NSFrameRect(NSRect rect) {
  if (NSIsEmptyRect(rect)) return;
  const CGFloat w = rect.size.width, h = rect.size.height;
  NSRectFillUsingOperation(NSMakeRect(rect.origin.x, rect.origin.y, w, 1), NSCompositeSourceOver);
  NSRectFillUsingOperation(NSMakeRect(rect.origin.x, NSMaxY(rect) - 1, w, 1), NSCompositeSourceOver);
  // The sides skip the top and bottom rows, so a translucent colour is not blended twice in the
  // corners: a height of 10 gives sides of 8.
  if (h > 2) {
    NSRectFillUsingOperation(NSMakeRect(rect.origin.x, rect.origin.y + 1, 1, h - 2), NSCompositeSourceOver);
    NSRectFillUsingOperation(NSMakeRect(NSMaxX(rect) - 1, rect.origin.y + 1, 1, h - 2),
                             NSCompositeSourceOver);
  }
}
