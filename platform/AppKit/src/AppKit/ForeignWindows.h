// The X11 side of windows inside another program's window (KXForeignWindow.h), as the
// application's event pump sees it.
#pragma once

namespace kx {

// Turns the pending X events of every foreign child window into queued events of its window
// (exposures redraw at once); true if any event was queued.
bool pumpForeignWindows();
// True while a window made inside a foreign parent is open.
bool foreignWindowsOpen();

}  // namespace kx
