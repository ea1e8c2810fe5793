// Text alignment and the text drawing used by controls and labels.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSGeometry.h>

#include <string>

enum NSTextAlignment : int {
  NSLeftTextAlignment = 0,
  NSRightTextAlignment = 1,
  NSCenterTextAlignment = 2,
  NSJustifiedTextAlignment = 3,
  NSNaturalTextAlignment = 4,
};

// Draws UTF-8 `text` on one line inside `rect` (current view coordinates), vertically centred,
// aligned horizontally as asked, clipped to the rectangle. The font family is DejaVu Sans,
// which has the sharp and flat signs.
void KXDrawText(const std::string& text, NSRect rect, const NSFont& font, const NSColor& color,
                NSTextAlignment alignment);
// Width and height of `text` set in `font`, in points (pixels).
NSSize KXTextSize(const std::string& text, const NSFont& font);
