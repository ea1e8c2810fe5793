// Helpers shared by the AppKit sources; not installed for users.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSLog.h>

#include <cairo.h>

#include <string>

namespace kx {

// The cairo context of the current graphics context, or null outside drawing.
cairo_t* currentCairo();
bool currentContextFlipped();
void setSourceColor(cairo_t* cr, const NSColor& color);
// Device pixels per unit of the current coordinates of `cr` (the window's backing scale while
// a view draws).
double deviceScale(cairo_t* cr);

// The characters Cocoa gives the editing keys that come without text input (Backspace, Return,
// Escape, Tab); empty for the arrows, Home, End and forward Delete. Both window backends use it.
const char* charactersOfKey(unsigned short keyCode);

// One logged line from AppKit.
inline void log(const std::string& message) { NSLog("%s", message); }

// Makes the display pass run before the main run loop waits (installed once).
void ensureDisplayObserver();
// Draws every window's marked views now.
void displayAllWindows();

// The text drawing behind controls: `text` in `rect` of the current coordinates.
void drawTextInRect(const std::string& text, NSRect rect, CGFloat size, bool bold, const NSColor& color,
                    int alignment);

// Where Up or Down moves the selection of a list of `count` (a matrix's rows, a pop-up's
// items): the index above or below `selected` (0 when nothing is selected), or -1 for other
// keys and at the ends.
inline long indexAfterArrow(unsigned short keyCode, long selected, long count) {
  if (keyCode != KXKeyCodeUp && keyCode != KXKeyCodeDown) return -1;
  const long index = selected < 0 ? 0 : selected + (keyCode == KXKeyCodeUp ? -1 : 1);
  return index >= 0 && index < count && index != selected ? index : -1;
}

}  // namespace kx
