// Windows inside another program's X11 window: the test plays the other program with an X
// window of its own on the test X server; the content is clicked, dragged and typed into with
// xdotool, as an LV2 host's user would.
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "TestViews.h"
#include "WindowSession.h"

#include <AppKit/KXForeignWindow.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

CGFloat midX(NSRect r) { return r.origin.x + r.size.width / 2; }
CGFloat midY(NSRect r) { return r.origin.y + r.size.height / 2; }

// The other program: a top-level window of its own on its own connection.
struct ForeignProgram {
  Display* display = nullptr;
  Window window = 0;
  int errors = 0;

  explicit ForeignProgram(int width, int height) {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0,
                                 WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, ("KantorixForeignParent-" + std::to_string(getpid())).c_str());
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
  }
  ~ForeignProgram() {
    if (!display) return;
    if (window) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  std::vector<Window> children() {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }
  // The colour the server shows at (x, y) of this window, 0xRRGGBB.
  unsigned long pixelAt(int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
};

// Keys for keysyms the test keyboard lacks, bound to unused key codes while the object lives.
// xdotool would bind each such character to a spare key for one press and unbind it at once;
// a client that looks the key up after the unbinding (on a loaded machine) sees nothing.
class ExtraKeys {
 public:
  ExtraKeys(Display* display, const std::vector<KeySym>& symbols) : display_(display) {
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(display_, &first, &last);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perCode);
    for (int code = last; code >= first && codes_.size() < symbols.size(); --code) {
      bool unused = true;
      for (int k = 0; k < perCode; ++k) unused = unused && map[(code - first) * perCode + k] == NoSymbol;
      if (unused) codes_.push_back(static_cast<KeyCode>(code));
    }
    XFree(map);
    for (size_t i = 0; i < codes_.size(); ++i) {
      KeySym symbol = symbols[i];
      XChangeKeyboardMapping(display_, codes_[i], 1, &symbol, 1);
    }
    XSync(display_, False);
  }
  ~ExtraKeys() {
    KeySym none = NoSymbol;
    for (KeyCode code : codes_) XChangeKeyboardMapping(display_, code, 1, &none, 1);
    XSync(display_, False);
  }
  bool ok(size_t wanted) const { return codes_.size() == wanted; }

 private:
  Display* display_;
  std::vector<KeyCode> codes_;
};

bool useTestDisplay() {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display) return false;
  setenv("DISPLAY", display, 1);
  return true;
}

TEST(ForeignWindow, RefusesWhatItCannotEmbedIn) {
  if (!useTestDisplay())
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  struct Case {
    const char* name;
    unsigned long parent;
    const char* display;
    const char* problem;
  } cases[] = {
      {"no parent", 0, nullptr, "no parent window"},
      {"a parent that does not exist", 0x1fffff0, nullptr, "does not exist"},
      {"a display that does not exist", 1, ":9999", "cannot open the X display ':9999'"},
  };
  for (const Case& c : cases) {
    KXForeignWindowResult r = KXCreateWindowInForeignParent(c.parent, NSMakeSize(100, 100), c.display);
    EXPECT_EQ(r.window, nullptr) << c.name;
    EXPECT_NE(r.problem.find(c.problem), std::string::npos) << c.name << ": " << r.problem;
  }
}

// One session with the pointer, so that no two cases move it at once.
TEST(ForeignWindow, ShowsDrawsAndTakesEventsInsideTheParent) {
  if (!useTestDisplay())
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  ForeignProgram host(400, 200);
  ASSERT_TRUE(host.display && host.window);

  KXForeignWindowResult r = KXCreateWindowInForeignParent(host.window, NSMakeSize(320, 150));
  ASSERT_TRUE(r.window) << r.problem;
  EXPECT_FALSE(NSApplication::isHeadless()) << "an embedded window is on a screen";
  EXPECT_EQ(KXForeignChildWindow(r.window.get()), r.childWindow);
  EXPECT_EQ(host.children(), std::vector<Window>{r.childWindow}) << "the editor is a child of the parent";
  // The window's title names the child, for the tools that look for it.
  r.window->setTitle("Kantorix test child");
  char* name = nullptr;
  XSync(host.display, False);
  ASSERT_TRUE(pumpUntil(
      [&] {
        if (name) XFree(name), name = nullptr;
        return XFetchName(host.display, r.childWindow, &name) && name &&
               std::string(name) == "Kantorix test child";
      },
      10));
  if (name) XFree(name);

  auto recorder = NSObject::alloc<Recorder>();
  auto red = makeDrawingView(NSMakeRect(250, 100, 60, 40));
  red->draw = [](NSRect) {
    NSColor::colorWithCalibratedRed(1, 0, 0, 1)->set();
    NSRectFill(NSMakeRect(0, 0, 60, 40));
  };
  auto button = make<NSButton>(NSMakeRect(20, 100, 100, 28));
  button->setButtonType(NSPushOnPushOffButton);
  button->setTitle("Pause");
  button->setTarget(recorder);
  button->setAction(makeSelector("buttonPressed:", &Recorder::buttonPressed));
  auto slider = make<NSSlider>(NSMakeRect(20, 60, 214, 24));
  slider->setMinValue(0);
  slider->setMaxValue(200);
  slider->setIntValue(20);
  slider->setTarget(recorder);
  slider->setAction(makeSelector("sliderMoved:", &Recorder::sliderMoved));
  auto field = make<NSTextField>(NSMakeRect(20, 15, 260, 26));
  field->setEditable(YES);
  field->setStringValue("take");
  for (auto v : std::initializer_list<std::shared_ptr<NSView>>{red, button, slider, field})
    r.window->contentView()->addSubview(v);

  // The drawing reaches the server: the red view at its place in the parent (top-left origin).
  EXPECT_TRUE(pumpUntil([&] { return host.pixelAt(280, 30) == 0xFF0000; }, 10))
      << std::hex << host.pixelAt(280, 30);
  EXPECT_EQ(host.pixelAt(360, 30), 0xFFFFFFu) << "outside the child the parent shows itself";

  const NSRect b = button->convertRectToView(button->bounds(), nullptr);
  const int bx = static_cast<int>(b.origin.x + b.size.width / 2), by = static_cast<int>(150 - midY(b));
  const NSRect knob = slider->convertRectToView(slider->knobRect(), nullptr);
  const int kx = static_cast<int>(midX(knob)), ky = static_cast<int>(150 - midY(knob));
  const NSRect f = field->convertRectToView(field->bounds(), nullptr);
  const int fx = static_cast<int>(midX(f)), fy = static_cast<int>(150 - midY(f));
  const std::string xid = std::to_string(host.window);
  const ExtraKeys extraKeys(host.display, {XK_udiaeresis, XK_EuroSign});
  ASSERT_TRUE(extraKeys.ok(2)) << "no unused key codes on the test X server";
  std::atomic<bool> acted{false};
  std::thread user([&] {
    commandOutput(xdotoolClick(xid, bx, by));
    usleep(200000);
    commandOutput(xdotoolDragRight(xid, kx, ky, 100));
    usleep(100000);
    commandOutput(xdotoolClick(xid, fx, fy));
    usleep(200000);
    // The test runs in the C locale, where XLookupString writes Latin-1: the field still gets UTF-8.
    commandOutput("LC_ALL=C.UTF-8 xdotool type --delay 30 '12\u00FC\u20ACx'");
    commandOutput("xdotool key BackSpace");
    // Back from the field to the slider, which the arrows then move.
    commandOutput("xdotool key shift+Tab Up Up Down Up Up");
    acted = true;
  });
  const bool done = pumpUntil([&] {
    return acted.load() && !recorder->buttonStates.empty() && std::abs(slider->intValue() - 123) <= 1 &&
           field->stringValue() == "take12\u00FC\u20AC";
  });
  user.join();
  EXPECT_TRUE(done) << "the clicks, the drag, the arrow keys and the typing did not all arrive";
  ASSERT_EQ(recorder->buttonStates.size(), 1u);
  EXPECT_EQ(recorder->buttonStates[0], NSOnState);
  EXPECT_NEAR(slider->intValue(), 123, 1) << "dragged 100 pixels right from 20, then three steps up";
  EXPECT_EQ(field->stringValue(), "take12\u00FC\u20AC");

  // Closing takes the view out and the child window away; the parent stays.
  r.window->close();
  EXPECT_EQ(button->window(), nullptr);
  EXPECT_EQ(KXForeignChildWindow(r.window.get()), 0u);
  XSync(host.display, False);
  EXPECT_TRUE(host.children().empty());
}

// The other program may destroy its window, and our child with it, before the window is
// closed: nothing of it is touched again, and no X error ends the process.
TEST(ForeignWindow, ParentDestroyedFirst) {
  if (!useTestDisplay())
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  ForeignProgram host(200, 100);
  ASSERT_TRUE(host.display && host.window);
  KXForeignWindowResult r = KXCreateWindowInForeignParent(host.window, NSMakeSize(200, 100));
  ASSERT_TRUE(r.window) << r.problem;
  XDestroyWindow(host.display, host.window);
  XSync(host.display, False);
  host.window = 0;
  auto field = make<NSTextField>(NSMakeRect(0, 0, 100, 20));
  r.window->contentView()->addSubview(field);  // drawn after the child is gone
  pumpUntil([] { return false; }, 0.2);
  r.window->setContentSize(NSMakeSize(300, 120));
  r.window->close();
  EXPECT_EQ(KXForeignChildWindow(r.window.get()), 0u);
  r.window.reset();
  SUCCEED() << "no X error ended the process";
}

}  // namespace
