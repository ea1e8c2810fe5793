// kantorix-send-window-close PID [SECONDS]: asks the top-level window of process PID to
// close, the way a window manager does when the user clicks its close box: a WM_PROTOCOLS
// ClientMessage carrying WM_DELETE_WINDOW. The window is not destroyed; what follows is up to
// the program. Waits up to SECONDS (default 60) for the window to be mapped.
// Exit status: 0 sent, 1 no such window in time, 2 usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The process id a window's client set in _NET_WM_PID, or 0.
unsigned long windowPid(Display* display, Window window, Atom pidAtom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return pid;
}

bool isMapped(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// A mapped window of `pid` at or below `window`, or None.
Window findWindow(Display* display, Window window, unsigned long pid, Atom pidAtom) {
  if (windowPid(display, window, pidAtom) == pid && isMapped(display, window)) return window;
  Window root = None, parent = None, *children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && found == None; ++i)
      found = findWindow(display, children[i], pid, pidAtom);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s PID [SECONDS]\n", argv[0]);
    return 2;
  }
  const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
  const double seconds = argc == 3 ? std::atof(argv[2]) : 60;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 2;
  }
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  Window window = None;
  while ((window = findWindow(display, DefaultRootWindow(display), pid, pidAtom)) == None &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (window == None) {
    std::fprintf(stderr, "%s: no mapped window of process %lu\n", argv[0], pid);
    XCloseDisplay(display);
    return 1;
  }

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
