// The window system (SDL2) and surface helpers behind NSWindow and NSApplication.
#pragma once

#include <AppKit/NSWindow.h>

#include <string>

namespace kx {

// Starts SDL's video once, unless headless; true when windows can be shown.
bool startWindowSystem(bool headless);
bool windowSystemRunning();
// Copies a cairo image surface into an SDL window and shows it.
void presentSurface(void* sdlWindow, void* cairoSurface);
KXPixels pixelsOfSurface(void* cairoSurface);
bool writeSurfacePNG(void* cairoSurface, const std::string& path);

}  // namespace kx
