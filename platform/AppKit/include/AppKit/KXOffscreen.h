// Rendering views and windows without a screen: into pixels or a PNG file.
#pragma once

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <string>

// Draws `view` and its subviews (all of the view, whatever is marked) onto a transparent
// surface of the view's frame size and returns the pixels.
KXPixels KXRenderView(NSView* view);
// The same, written as PNG. YES on success.
BOOL KXWriteViewPNG(NSView* view, const std::string& path);
// Writes pixels as a PNG file.
BOOL KXWritePixelsPNG(const KXPixels& pixels, const std::string& path);
// Writes a cairo image surface (cairo_surface_t*) that a program drew itself as a PNG file.
// All three writers put the file in place whole or not at all, and log the reason of a
// failure to standard error.
BOOL KXWriteCairoSurfacePNG(void* cairoSurface, const std::string& path);
// Unpremultiplied components of a pixel, 0...255.
struct KXRGBA {
  int r, g, b, a;
  bool operator==(const KXRGBA&) const = default;
};
KXRGBA KXUnpremultiply(uint32_t argb);
