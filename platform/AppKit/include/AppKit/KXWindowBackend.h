// Ours: where a window's pixels go when they do not go to an SDL window of its own — for
// instance into a child of another program's window (KXForeignWindow.h). The window owns its
// backend and drops it when it closes. [main thread]
#pragma once

#include <Foundation/NSGeometry.h>

#include <string>

class KXWindowBackend {
 public:
  virtual ~KXWindowBackend() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Shows the window's content surface (a cairo image surface) as it is now.
  virtual void present(void* cairoSurface) = 0;
  // The content size changed (whole pixels).
  virtual void resize(NSSize size) = 0;
  // The window's title, for what the window system shows or tools search for.
  virtual void setTitle(const std::string& title) {}
};
