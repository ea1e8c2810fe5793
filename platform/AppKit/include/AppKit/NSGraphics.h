// Rectangle fills and compositing operations in the current graphics context.
#pragma once

#include <Foundation/NSGeometry.h>

// How a source is combined with what is already drawn.
enum NSCompositingOperation : int {
  NSCompositeClear = 0,
  NSCompositeCopy = 1,
  NSCompositeSourceOver = 2,
};

// Fills the rectangle with the current fill colour, replacing what is there (copy), as AppKit
// does; NSBezierPath::fillRect blends with source-over instead.
void NSRectFill(NSRect rect);
// Fills with the given operation.
void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation operation);
// Clears the rectangle to transparent.
void NSEraseRect(NSRect rect);
// Strokes a 1-unit frame just inside the rectangle with the current fill colour.
void NSFrameRect(NSRect rect);
