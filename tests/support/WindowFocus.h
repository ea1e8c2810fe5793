// Before a test's first click into a window it has just shown. SDL (on X11) drops a click
// that it handles within a few milliseconds of handling its window's taking the focus: that
// is the click that gave the focus. With no window manager (the test X server) SDL gives a
// window the focus as it shows it, so when the application had not yet handled that focus
// as the test's click came (on a busy machine), both were handled together and the click was
// lost. `pumpUntil(condition)` (the test's own) runs the application until SDL has handled
// the window's focus and those milliseconds are past; false if the focus never came.
#pragma once

#include <SDL.h>

template <class PumpUntil>
bool pumpUntilTheFocusIsTaken(void* sdlWindow, PumpUntil pumpUntil) {
  SDL_Window* window = static_cast<SDL_Window*>(sdlWindow);
  if (!pumpUntil([&] { return SDL_GetKeyboardFocus() == window; })) return false;
  constexpr Uint64 kFocusClickMilliseconds = 10;  // SDL's X11_FOCUS_CLICK_TIMEOUT
  const Uint64 taken = SDL_GetTicks64();
  return pumpUntil([&] { return SDL_GetTicks64() - taken > kFocusClickMilliseconds; });
}
