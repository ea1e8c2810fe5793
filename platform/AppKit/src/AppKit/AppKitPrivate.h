// Helpers shared by the AppKit sources; not installed for users.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSLog.h>

#include <cairo.h>

#include <string>

namespace kx {

// The cairo context of the current graphics context, or null outside drawing.
cairo_t* currentCairo();
bool currentContextFlipped();
void setSourceColor(cairo_t* cr, const NSColor& color);

// One logged line from AppKit.
inline void log(const std::string& message) { NSLog("%s", message); }

// Makes the display pass run before the main run loop waits (installed once).
void ensureDisplayObserver();
// Draws every window's marked views now.
void displayAllWindows();

// The text drawing behind controls: `text` in `rect` of the current coordinates.
void drawTextInRect(const std::string& text, NSRect rect, CGFloat size, bool bold,
                    const NSColor& color, int alignment);

}  // namespace kx
