#include "DisplayLoss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace kx {
namespace {

// Only SDL's connection (one per process) is watched; any other keeps Xlib's default.
Display* gWatched = nullptr;
std::atomic<bool> gLost{false};
XIOErrorHandler gPreviousHandler = nullptr;

// Xlib's default IO error handler prints and exits itself, before the exit handler runs:
// both are replaced for the watched display.
int onIOError(Display* display) {
  if (display != gWatched && gPreviousHandler) return gPreviousHandler(display);
  return 0;
}

// Returning leaves the connection marked broken; the application notices the flag between
// calls, never from inside the SDL call that hit the loss.
void onIOErrorExit(Display*, void*) { gLost.store(true); }

}  // namespace

void watchDisplayOf(void* sdlWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return;
  if (info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display || info.info.x11.display == gWatched) return;
  gWatched = info.info.x11.display;
  gPreviousHandler = XSetIOErrorHandler(&onIOError);
  if (gPreviousHandler == &onIOError) gPreviousHandler = nullptr;
  XSetIOErrorExitHandler(gWatched, &onIOErrorExit, nullptr);
}

bool displayLost() { return gLost.load(); }

}  // namespace kx
