// The window system (SDL2) and surface helpers behind NSWindow and NSApplication.
#pragma once

#include <AppKit/NSWindow.h>

#include <string>
#include <vector>

namespace kx {

// Starts SDL's video once, unless headless; true when windows can be shown.
bool startWindowSystem(bool headless);
bool windowSystemRunning();
// Once the display has gone away (DisplayLoss.h): closes every window shown on it, as if the
// user had, and stops the window system (windows drawn after that are offscreen). True when
// it closed them, on the first call after the loss.
bool closeWindowsOfLostDisplay();
// True after that.
bool windowSystemLost();
// A rectangle of device pixels, y down.
struct PixelRect {
  int x, y, width, height;
};
// Copies a cairo image surface into an SDL window and shows it: all of it, or only `parts`
// (what a redraw changed) when given.
void presentSurface(void* sdlWindow, void* cairoSurface, const std::vector<PixelRect>* parts = nullptr);
KXPixels pixelsOfSurface(void* cairoSurface);
bool writeSurfacePNG(void* cairoSurface, const std::string& path);

}  // namespace kx
