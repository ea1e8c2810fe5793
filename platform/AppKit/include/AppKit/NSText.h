// Text alignment and the text drawing used by controls and labels.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <Foundation/NSGeometry.h>

#include <string>
#include <vector>

enum NSTextAlignment : int {
  NSLeftTextAlignment = 0,
  NSRightTextAlignment = 1,
  NSCenterTextAlignment = 2,
  NSJustifiedTextAlignment = 3,
  NSNaturalTextAlignment = 4,
};

// How a label's text meets its right edge: clipped on one line, or wrapped at words onto the
// lines below (from the top of the field).
enum NSLineBreakMode : int {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByClipping = 2,
};

// Draws UTF-8 `text` on one line inside `rect` (current view coordinates), vertically centred,
// aligned horizontally as asked, clipped to the rectangle. The font family is DejaVu Sans,
// which has the sharp and flat signs.
void KXDrawText(const std::string& text, NSRect rect, const NSFont& font, const NSColor& color,
                NSTextAlignment alignment);
// Width and height of `text` set in `font`, in points (pixels).
NSSize KXTextSize(const std::string& text, const NSFont& font);
// The lines `text` takes in `font` within `width` points: broken at spaces, and a word wider
// than the width broken after the last character that fits (at least one a line).
std::vector<std::string> KXWrapText(const std::string& text, const NSFont& font, CGFloat width);
