// Ours: windows that show inside a window of another program, such as the X11 window an LV2
// host hands a plug-in's UI. The content is drawn as in any of our windows and shown in a new
// X11 child window of the foreign parent, on an X connection of our own; the child's mouse,
// wheel and key events become the window's events whenever the application pumps its window
// system (nextEventMatchingMask, kxRunFor, control tracking). SDL is not involved: the host
// process may already run a toolkit of its own. [main thread]
#pragma once

#include <AppKit/NSWindow.h>

#include <memory>
#include <string>

struct KXForeignWindowResult {
  std::shared_ptr<NSWindow> window;  // null on failure
  unsigned long childWindow = 0;     // the X11 id of the child window
  std::string problem;               // why there is no window, one line
};

// A window of `size` (whole pixels, clamped as for any window) inside the X11 window
// `parentWindow` of the display named `displayName` (null: $DISPLAY). It is shown at once.
// Fails with a reason, never a crash, when there is no X display or no such parent window.
// Closing the window destroys the child window; a child destroyed with its parent is noticed
// and never touched again.
KXForeignWindowResult KXCreateWindowInForeignParent(unsigned long parentWindow, NSSize size,
                                                    const char* displayName = nullptr);

// The X11 id of the child window of a window made by KXCreateWindowInForeignParent, 0 for
// other windows and after close.
unsigned long KXForeignChildWindow(NSWindow* window);
