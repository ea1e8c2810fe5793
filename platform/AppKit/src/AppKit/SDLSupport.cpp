#include "SDLSupport.h"

#include <CoreFoundation/KXWholeFile.h>

#include "AppKitPrivate.h"
#include "DisplayLoss.h"

#include <Foundation/NSRunLoop.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace kx {
namespace {
// Lost: the display went away while windows were shown; there is none from then on.
enum class State { NotTried, Running, Unavailable, Lost };
State gState = State::NotTried;
}  // namespace

bool startWindowSystem(bool headless) {
  if (gState != State::NotTried) return gState == State::Running;
  // KANTORIX_HEADLESS=1 keeps every window offscreen, for test runs on a desktop.
  const char* forced = std::getenv("KANTORIX_HEADLESS");
  if (headless || (forced && *forced && std::string(forced) != "0")) {
    gState = State::Unavailable;
    return false;
  }
  // Without an X or Wayland display SDL could fall back to drivers that take over the
  // console; there is simply no screen then.
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasX = x && *x, hasWayland = wayland && *wayland;
  if (!hasX && !hasWayland) {
    gState = State::Unavailable;
    return false;
  }
  // Only the display named may be used: were it unreachable (an X server gone, a stale
  // DISPLAY over ssh), SDL would fall back to its offscreen driver, and a run would wait for
  // its invisible window to be closed. SDL_VIDEODRIVER, when set, still decides.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX && hasWayland ? "x11,wayland" : hasX ? "x11" : "wayland");
  // The host handles its own signals; SDL must not turn Ctrl-C into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Windows show a cairo image that is copied to the window as it is: no GPU context is
  // needed, and the software GL driver SDL would otherwise bring in costs start-up time.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::string named = hasX ? std::string("DISPLAY=") + x : std::string();
    if (hasWayland) named += std::string(hasX ? " or " : "") + "WAYLAND_DISPLAY=" + wayland;
    log("NSApplication: cannot open the display " + named + " (" + SDL_GetError() + "); running headless");
    gState = State::Unavailable;
    return false;
  }
  SDL_StartTextInput();
  gState = State::Running;
  return true;
}

bool windowSystemRunning() { return gState == State::Running; }

bool closeWindowsOfLostDisplay() {
  if (gState != State::Running || !displayLost()) return false;
  gState = State::Lost;
  // Every window is forgotten first and held, so that a close observer that opens or closes
  // another window meets no SDL window of the lost display.
  std::vector<std::shared_ptr<NSWindow>> shown;
  for (NSWindow* window : NSWindow::kxAllWindows()) {
    if (!window->kxSDLWindow()) continue;
    window->kxForgetSDLWindow();
    if (window->isVisible()) shown.push_back(window->selfAs<NSWindow>());
  }
  for (const auto& window : shown)
    if (window) callCatchingExceptions("window close", [&] { window->close(); });
  return true;
}

bool windowSystemLost() { return gState == State::Lost; }

void presentSurface(void* sdlWindow, void* cairoSurface, const std::vector<PixelRect>* parts) {
  auto* window = static_cast<SDL_Window*>(sdlWindow);
  auto* surface = static_cast<cairo_surface_t*>(cairoSurface);
  // Once the display is gone nothing more is sent to it, also before the next event poll
  // closes the windows: Xlib's locks are not to be trusted on a connection it gave up.
  if (!window || !surface || gState != State::Running || displayLost()) return;
  cairo_surface_flush(surface);
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (!target) return;
  // cairo's ARGB32 is a native-endian 0xAARRGGBB word, SDL's ARGB8888.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
      cairo_image_surface_get_height(surface), 32, cairo_image_surface_get_stride(surface),
      SDL_PIXELFORMAT_ARGB8888);
  if (!source) return;
  SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
  if (!parts) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window);
    return;
  }
  // Only what changed is copied and sent to the window system: at scale 2 a whole window is
  // four times the pixels, most of them the same as before.
  std::vector<SDL_Rect> rects;
  rects.reserve(parts->size());
  for (const PixelRect& p : *parts) {
    SDL_Rect r{p.x, p.y, p.width, p.height};
    SDL_Rect blit = r;
    SDL_BlitSurface(source, &r, target, &blit);
    rects.push_back(r);
  }
  SDL_FreeSurface(source);
  if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
}

KXPixels pixelsOfSurface(void* cairoSurface) {
  KXPixels out;
  auto* surface = static_cast<cairo_surface_t*>(cairoSurface);
  if (!surface) return out;
  cairo_surface_flush(surface);
  out.width = cairo_image_surface_get_width(surface);
  out.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.argb.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.argb.data() + static_cast<size_t>(y) * out.width, data + y * stride,
                static_cast<size_t>(out.width) * 4);
  return out;
}

bool writeSurfacePNG(void* cairoSurface, const std::string& path) {
  auto* surface = static_cast<cairo_surface_t*>(cairoSurface);
  if (!surface) return false;
  cairo_surface_flush(surface);
  // Whole or not at all: on a full disk an old picture of that name stays as it was.
  KXWholeFile file;
  struct Sink {
    KXWholeFile* file;
    std::string problem;
  } sink{&file, {}};
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* s = static_cast<Sink*>(closure);
    return s->file->write(data, length, &s->problem) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  };
  if (!file.open(path, &sink.problem)) {
    log("KXWritePNG: cannot write \"" + path + "\": " + sink.problem);
    return false;
  }
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, write, &sink);
  if (status != CAIRO_STATUS_SUCCESS || !file.commit(&sink.problem)) {
    log("KXWritePNG: cannot write \"" + path +
        "\": " + (sink.problem.empty() ? std::string(cairo_status_to_string(status)) : sink.problem));
    return false;
  }
  return true;
}

}  // namespace kx
