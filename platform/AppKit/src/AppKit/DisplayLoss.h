// A lost X display (the server killed, crashed or restarted): Xlib's defaults end the process
// on the spot (exit(1) from inside whatever call noticed it), so nothing the program would
// have kept, a finished recording say, is written. Instead the loss is noted and Xlib marks
// the connection broken (every later call on it returns at once); the application then closes
// its windows as if the user had, and runs on without a display. [main thread]
#pragma once

namespace kx {

// Watches the display an SDL window lives on (X11 only; a no-op for others). Once per display.
void watchDisplayOf(void* sdlWindow);
// True once a watched display's connection has been lost.
bool displayLost();

}  // namespace kx
