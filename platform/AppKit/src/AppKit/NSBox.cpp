/*
 * Draws a translucent rounded frame with an optional title above it, and redraws when the title is
 * set.
 */
#include <AppKit/NSBox.h>
#include <AppKit/NSControl.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"

void NSBox::setTitle(const std::string& title) {
  title_ = title;
  setNeedsDisplay(YES);
}

void NSBox::drawRect(NSRect) {
  const NSRect b = bounds_;
  const auto font = NSFont::boldSystemFontOfSize(11);
  // The title strip is taken from the frame's height: a box 100 high gets a frame of 84, or of 100
  // without a title.
  const CGFloat titleHeight = title_.empty() ? 0 : 16;
  // Not flipped: the title sits along the top edge.
  const NSRect frame = NSMakeRect(0, 0, b.size.width, b.size.height - titleHeight);
  kx::fillRoundedRect(frame, 6, NSColor(1, 1, 1, 0.55));
  kx::strokeRoundedRect(frame, 6, NSColor(0.78, 0.79, 0.81, 1));
  if (!title_.empty())
    KXDrawText(title_, NSMakeRect(6, b.size.height - titleHeight, b.size.width - 12, titleHeight), *font,
               NSColor(0.35, 0.37, 0.40, 1), NSLeftTextAlignment);
}
