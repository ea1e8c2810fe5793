// Drawing shared by the controls: rounded faces, borders, check marks, dimming.
#pragma once

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>

namespace kx {

void fillRoundedRect(NSRect rect, CGFloat radius, const NSColor& color);
// A 1-pixel border along the inside of `rect`.
void strokeRoundedRect(NSRect rect, CGFloat radius, const NSColor& color);
void fillOval(NSRect rect, const NSColor& color);
void strokeOval(NSRect rect, const NSColor& color);
// A check mark inside `box` (flipped coordinates).
void drawCheckMark(NSRect box, const NSColor& color);
// The ring round the control that has the keyboard focus: two pixels of the accent colour
// along the inside of `bounds`, so that it needs no room outside the control.
void drawFocusRing(NSRect bounds);
// The colour as drawn by a disabled control.
NSColor dimmed(const NSColor& color, bool enabled);

}  // namespace kx
