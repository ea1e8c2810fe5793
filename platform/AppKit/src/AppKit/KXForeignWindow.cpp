// Windows inside another program's X11 window: an X11 child window of the given parent, on a
// connection of our own, showing the window's cairo surface through cairo-xlib.
#include <AppKit/KXForeignWindow.h>
#include <AppKit/KXWindowBackend.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>

#include "AppKitPrivate.h"
#include "ForeignWindows.h"
#include "../Foundation/UTF.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

NSTimeInterval now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One connection per display name for the life of the process: the host's own toolkit has
// its connection, and ours must not depend on it.
// The list is never destroyed, so that the connections stay reachable (and open) until the
// process ends, after every static destructor that might still draw.
Display* connectionTo(const std::string& name) {
  static auto* connections = new std::vector<std::pair<std::string, Display*>>;
  for (const auto& [n, d] : *connections)
    if (n == name) return d;
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (d) connections->emplace_back(name, d);
  return d;
}

// X reports errors asynchronously through one process-wide handler; the host's toolkit has
// installed its own. Around our requests that can fail (a parent that is gone) the errors of
// our connection are recorded instead, and the host's handler is put back afterwards. The
// host's toolkit runs on this same thread, so nothing of its own happens meanwhile.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    trapped() = display_;
    code() = 0;
    previous() = XSetErrorHandler(&ErrorTrap::record);
  }
  // The first error code of the trapped requests, 0 when none failed.
  int end() {
    if (!display_) return code();
    XSync(display_, False);
    XSetErrorHandler(previous());
    trapped() = nullptr;
    display_ = nullptr;
    return code();
  }
  ~ErrorTrap() { end(); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  static int record(Display* display, XErrorEvent* error) {
    if (display == trapped()) {
      if (code() == 0) code() = error->error_code;
      return 0;
    }
    return previous() ? previous()(display, error) : 0;
  }
  static Display*& trapped() {
    static Display* d = nullptr;
    return d;
  }
  static int& code() {
    static int c = 0;
    return c;
  }
  static XErrorHandler& previous() {
    static XErrorHandler h = nullptr;
    return h;
  }
  Display* display_;
};

int side(CGFloat v) {
  constexpr double longest = KXLongestSurfaceSide;
  return static_cast<int>(std::clamp(std::ceil(std::isfinite(v) ? v : 1.0), 1.0, longest));
}

class ForeignBackend;
std::vector<ForeignBackend*>& backends() {
  static auto* all = new std::vector<ForeignBackend*>;
  return *all;
}

class ForeignBackend final : public KXWindowBackend {
 public:
  ForeignBackend(Display* display, Window child, int width, int height) : display_(display), child_(child) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, child_, &attributes);
    target_ = cairo_xlib_surface_create(display_, child_, attributes.visual, width, height);
    backends().push_back(this);
  }

  ~ForeignBackend() override {
    window_ = nullptr;
    if (target_) cairo_surface_destroy(target_);
    // Our child may already be gone with its parent, and its DestroyNotify still unread.
    drainEvents();
    auto& all = backends();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    if (!destroyed_) {
      ErrorTrap trap(display_);
      XDestroyWindow(display_, child_);
      trap.end();
    }
    XFlush(display_);
  }

  void show() override {
    guarded([&] { XMapRaised(display_, child_); });
  }

  void hide() override {
    guarded([&] { XUnmapWindow(display_, child_); });
  }

  void present(void* cairoSurface) override {
    if (destroyed_ || !target_ || !cairoSurface) return;
    auto* source = static_cast<cairo_surface_t*>(cairoSurface);
    cairo_surface_flush(source);
    guarded([&] {
      cairo_t* cr = cairo_create(target_);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, source, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(target_);
    });
  }

  void resize(NSSize size) override {
    guarded([&] {
      XResizeWindow(display_, child_, side(size.width), side(size.height));
      if (target_) cairo_xlib_surface_set_size(target_, side(size.width), side(size.height));
    });
  }

  void setTitle(const std::string& title) override {
    guarded([&] { XStoreName(display_, child_, title.c_str()); });
  }

  void attach(NSWindow* window) { window_ = window; }
  Window child() const { return destroyed_ ? 0 : child_; }
  Display* display() const { return display_; }
  NSWindow* window() const { return window_; }

  // One X event of this child window; true if it became a queued event.
  bool handle(const XEvent& e);

 private:
  void drainEvents();
  // Runs requests on the child; an error means the other program has destroyed the child
  // with its parent before we read the notification: it is not touched again.
  template <class Requests>
  void guarded(Requests requests) {
    if (destroyed_) return;
    ErrorTrap trap(display_);
    requests();
    if (trap.end() != 0) destroyed_ = true;
  }
  bool postMouse(NSEventType type, int x, int y, unsigned int state, NSInteger clicks = 1);
  bool pressButton(const XButtonEvent& b);
  bool pressKey(XKeyEvent key);
  NSPoint basePoint(int x, int y) const {
    return NSMakePoint(x + 0.5, window_->contentSize().height - (y + 0.5));
  }

  Display* display_;
  Window child_;
  cairo_surface_t* target_ = nullptr;
  NSWindow* window_ = nullptr;  // owns this backend
  bool destroyed_ = false;
  // For the click count: the last press.
  unsigned int lastButton_ = 0;
  NSTimeInterval lastPressTime_ = -1;
  int lastX_ = 0, lastY_ = 0;
  NSInteger clicks_ = 0;
};

NSUInteger modifiersOf(unsigned int state) {
  NSUInteger flags = 0;
  if (state & ShiftMask) flags |= NSShiftKeyMask;
  if (state & ControlMask) flags |= NSControlKeyMask;
  if (state & Mod1Mask) flags |= NSAlternateKeyMask;
  if (state & Mod4Mask) flags |= NSCommandKeyMask;
  if (state & LockMask) flags |= NSAlphaShiftKeyMask;
  return flags;
}

bool ForeignBackend::postMouse(NSEventType type, int x, int y, unsigned int state, NSInteger clicks) {
  NSApp->postEvent(NSEvent::mouseEventWithType(type, basePoint(x, y), modifiersOf(state), now(),
                                               window_->windowNumber(), nullptr, 0, clicks),
                   NO);
  return true;
}

// A second press of the same button within this time and distance counts as a double click.
constexpr NSTimeInterval kDoubleClickSeconds = 0.4;
constexpr int kDoubleClickPixels = 4;

bool ForeignBackend::handle(const XEvent& e) {
  if (e.type == DestroyNotify && e.xdestroywindow.window == child_) destroyed_ = true;
  if (!window_ || destroyed_) return false;
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) window_->kxPresent();
      return false;
    case ButtonPress:
      return pressButton(e.xbutton);
    case ButtonRelease: {
      const XButtonEvent& b = e.xbutton;
      if (b.button != Button1 && b.button != Button3) return false;
      return postMouse(b.button == Button1 ? NSLeftMouseUp : NSRightMouseUp, b.x, b.y, b.state, clicks_);
    }
    case MotionNotify:
      // Plain moves are not used; only drags are delivered.
      if (!(e.xmotion.state & Button1Mask)) return false;
      return postMouse(NSLeftMouseDragged, e.xmotion.x, e.xmotion.y, e.xmotion.state);
    case KeyPress:
      return pressKey(e.xkey);
    default:
      return false;
  }
}

// The wheel (buttons 4 to 7) scrolls; the left and right buttons press, counting clicks as
// the window system would.
bool ForeignBackend::pressButton(const XButtonEvent& b) {
  if (b.button == Button4 || b.button == Button5 || b.button == 6 || b.button == 7) {
    const CGFloat dy = b.button == Button4 ? 1 : b.button == Button5 ? -1 : 0;
    const CGFloat dx = b.button == 6 ? 1 : b.button == 7 ? -1 : 0;
    NSApp->postEvent(
        NSEvent::scrollWheelEvent(basePoint(b.x, b.y), modifiersOf(b.state), window_->windowNumber(), dx, dy),
        NO);
    return true;
  }
  if (b.button != Button1 && b.button != Button3) return false;
  const NSTimeInterval t = now();
  const bool again = b.button == lastButton_ && t - lastPressTime_ < kDoubleClickSeconds &&
                     std::abs(b.x - lastX_) <= kDoubleClickPixels &&
                     std::abs(b.y - lastY_) <= kDoubleClickPixels;
  clicks_ = again ? clicks_ + 1 : 1;
  lastButton_ = b.button;
  lastPressTime_ = t;
  lastX_ = b.x;
  lastY_ = b.y;
  // Keys typed after a click in the editor belong to it, as in a window of its own.
  {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, child_, RevertToParent, b.time);
    trap.end();
  }
  return postMouse(b.button == Button1 ? NSLeftMouseDown : NSRightMouseDown, b.x, b.y, b.state, clicks_);
}

// The key code of an editing key (0 for any other key).
unsigned short keyCodeOf(KeySym sym) {
  switch (sym) {
    case XK_BackSpace:
      return KXKeyCodeDelete;
    case XK_Return:
    case XK_KP_Enter:
      return KXKeyCodeReturn;
    case XK_Escape:
      return KXKeyCodeEscape;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return KXKeyCodeTab;  // Shift+Tab on most keymaps
    case XK_Left:
      return KXKeyCodeLeft;
    case XK_Right:
      return KXKeyCodeRight;
    case XK_Down:
      return KXKeyCodeDown;
    case XK_Up:
      return KXKeyCodeUp;
    case XK_Home:
      return KXKeyCodeHome;
    case XK_End:
      return KXKeyCodeEnd;
    case XK_Delete:
      return KXKeyCodeForwardDelete;
    default:
      return 0;
  }
}

// The text a printable key types, as UTF-8; empty for a control character. XLookupString
// writes in the charset of the locale the host program set (Latin-1 in the C locale, where
// "\xFC" stood for "ü" and "€" gave nothing), so the character of a Latin-1 or Unicode keysym
// is taken from the keysym itself; other keysyms keep XLookupString's text when it is UTF-8.
std::string textOfKey(KeySym sym, const char* text, int n) {
  if (n > 0 && (static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f)) return "";
  char32_t c = 0;
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff))
    c = static_cast<char32_t>(sym);
  else if ((sym & 0xff000000) == 0x01000000 && (sym & 0x00ffffff) >= 0xa0)
    c = static_cast<char32_t>(sym & 0x00ffffff);
  else if (sym == XK_EuroSign)
    c = 0x20AC;
  std::string out;
  if (c != 0)
    kx_utf::appendUTF8(out, c);
  else if (n > 0 && kx_utf::isValidUTF8(std::string_view(text, static_cast<size_t>(n))))
    out.assign(text, static_cast<size_t>(n));
  return out;
}

// Editing keys by their key code, printable keys by their characters.
bool ForeignBackend::pressKey(XKeyEvent key) {
  char text[32] = {};
  KeySym sym = 0;
  const int n = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
  const unsigned short code = keyCodeOf(sym);
  std::string chars = kx::charactersOfKey(code);
  // Printable keys carry their characters; control characters are not text.
  if (code == 0) {
    chars = textOfKey(sym, text, n);
    if (chars.empty()) return false;
  }
  NSApp->postEvent(NSEvent::keyEventWithType(NSKeyDown, NSPoint{}, modifiersOf(key.state), now(),
                                             window_->windowNumber(), nullptr, chars, chars, NO, code),
                   NO);
  return true;
}

void ForeignBackend::drainEvents() {
  // Events of other children on the same connection are handled too, in order.
  kx::pumpForeignWindows();
}

ForeignBackend* backendOf(Window w, Display* d) {
  for (ForeignBackend* b : backends())
    if (b->display() == d && b->child() == w) return b;
  return nullptr;
}

}  // namespace

namespace kx {

bool pumpForeignWindows() {
  bool any = false;
  std::vector<Display*> displays;
  for (ForeignBackend* b : backends())
    if (std::find(displays.begin(), displays.end(), b->display()) == displays.end())
      displays.push_back(b->display());
  for (Display* d : displays) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (ForeignBackend* b = backendOf(e.xany.window, d)) any = b->handle(e) || any;
    }
  }
  return any;
}

bool foreignWindowsOpen() { return !backends().empty(); }

}  // namespace kx

KXForeignWindowResult KXCreateWindowInForeignParent(unsigned long parentWindow, NSSize size,
                                                    const char* displayName) {
  KXForeignWindowResult result;
  const char* envDisplay = std::getenv("DISPLAY");
  const std::string name = displayName ? displayName : envDisplay ? envDisplay : "";
  if (name.empty()) {
    result.problem = "no X display (DISPLAY is not set)";
    return result;
  }
  if (parentWindow == 0) {
    result.problem = "no parent window";
    return result;
  }
  Display* display = connectionTo(name);
  if (!display) {
    result.problem = "cannot open the X display '" + name + "'";
    return result;
  }
  const int width = side(size.width), height = side(size.height);
  ErrorTrap trap(display);
  XWindowAttributes parent{};
  const Status found = XGetWindowAttributes(display, parentWindow, &parent);
  Window child = 0;
  if (found) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                            KeyPressMask | StructureNotifyMask;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    child = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWEventMask | CWBackPixel, &attributes);
  }
  if (trap.end() != 0 || !found || child == 0) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", parentWindow);
    result.problem = std::string("the parent X window ") + id + " does not exist on '" + name + "'";
    if (child != 0) {
      ErrorTrap cleanup(display);
      XDestroyWindow(display, child);
    }
    return result;
  }
  auto backend = std::make_unique<ForeignBackend>(display, child, width, height);
  ForeignBackend* raw = backend.get();
  NSApplication::sharedApplication();
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, width, height),
                                                                 NSBorderlessWindowMask);
  raw->attach(window.get());
  window->kxSetBackend(std::move(backend));
  window->makeKeyAndOrderFront(nil);
  result.window = window;
  result.childWindow = child;
  return result;
}

unsigned long KXForeignChildWindow(NSWindow* window) {
  if (!window) return 0;
  for (ForeignBackend* b : backends())
    if (b->window() == window) return b->child();
  return 0;
}
