// A real SDL window under the test X server, operated with xdotool as a person would.
#include <gtest/gtest.h>

#include "CommandOutput.h"

#include "TestViews.h"
#include "WindowSession.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void typeIntoAField();
void saveThroughThePanel();

// One test for the whole session with the pointer, so that two cases never move it at once.
TEST(RealWindow, ButtonSliderAndFieldOperatedWithXdotool) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  setenv("DISPLAY", display, 1);
  NSApplication::setHeadless(NO);
  auto app = NSApplication::sharedApplication();
  ASSERT_TRUE(app->kxHasDisplay()) << "SDL could not open display " << display;

  const std::string title = "KantorixAppKitTest-" + std::to_string(getpid());
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 320, 120));
  window->setTitle(title);
  auto recorder = NSObject::alloc<Recorder>();
  auto button = make<NSButton>(NSMakeRect(20, 70, 100, 28));
  button->setButtonType(NSPushOnPushOffButton);
  button->setTitle("Pause");
  button->setTarget(recorder);
  button->setAction(makeSelector("buttonPressed:", &Recorder::buttonPressed));
  auto slider = make<NSSlider>(NSMakeRect(20, 20, 214, 24));  // a 200-pixel track
  slider->setMinValue(0);
  slider->setMaxValue(200);
  slider->setIntValue(20);
  slider->setTarget(recorder);
  slider->setAction(makeSelector("sliderMoved:", &Recorder::sliderMoved));
  window->contentView()->addSubview(button);
  window->contentView()->addSubview(slider);
  window->makeKeyAndOrderFront(nil);
  ASSERT_TRUE(window->kxSDLWindow()) << "no SDL window was opened";

  const std::string xid = findXWindow(title);
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the window";

  // Window coordinates of xdotool are pixels from the top-left of the content.
  const NSRect b = button->convertRectToView(button->bounds(), nullptr);
  const int bx = static_cast<int>(b.origin.x + b.size.width / 2);
  const int by = static_cast<int>(120 - (b.origin.y + b.size.height / 2));
  const NSRect knob = slider->convertRectToView(slider->knobRect(), nullptr);
  const int kx = static_cast<int>(knob.origin.x + knob.size.width / 2);
  const int ky = static_cast<int>(120 - (knob.origin.y + knob.size.height / 2));

  std::atomic<bool> acted{false};
  std::thread user([&] {
    commandOutput(xdotoolClick(xid, bx, by));
    usleep(200000);
    commandOutput(xdotoolDragRight(xid, kx, ky, 100));
    acted = true;
  });
  const bool done = pumpUntil([&] {
    return acted.load() && !recorder->buttonStates.empty() && !recorder->sliderValues.empty() &&
           std::abs(recorder->sliderValues.back() - 120) <= 1;
  });
  user.join();
  pumpUntil([] { return false; }, 0.2);  // let the last drawing happen

  EXPECT_TRUE(done) << "the clicks did not arrive in time";
  ASSERT_EQ(recorder->buttonStates.size(), 1u);
  EXPECT_EQ(recorder->buttonStates[0], NSOnState);
  EXPECT_EQ(button->state(), NSOnState);
  ASSERT_FALSE(recorder->sliderValues.empty());
  // The pointer is at the centre of its pixel, so the value may be one off the 100 pixels.
  EXPECT_NEAR(slider->intValue(), 120, 1) << "dragged 100 pixels right from 20";
  for (size_t i = 1; i < recorder->sliderValues.size(); ++i)
    EXPECT_NE(recorder->sliderValues[i], recorder->sliderValues[i - 1]);

  const std::string shot = std::string(KANTORIX_BINARY_DIR) + "/appkit-real-window.png";
  EXPECT_TRUE(window->writePNG(shot));
  // The screenshot shows the new state: the pressed-on button is filled with the accent.
  const KXPixels px = window->pixels();
  const KXRGBA face = KXUnpremultiply(px.at(bx - 30, by));
  const NSColor& accent = KXTheme::accent();
  EXPECT_NEAR(face.b, accent.blueComponent() * 255, 3);
  EXPECT_NEAR(face.r, accent.redComponent() * 255, 3);

  // The window system's close box (SDL's close event) closes the window: the notification is
  // posted and the content leaves the window, running the views' hooks.
  class CloseWatcher : public NSObject {
   public:
    void willClose(NSNotification*) { ++closes; }
    int closes = 0;
  };
  auto watcher = NSObject::alloc<CloseWatcher>();
  NSNotificationCenter::defaultCenter()->addObserver(
      watcher, makeSelector("willClose:", &CloseWatcher::willClose), NSWindowWillCloseNotification, window);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(static_cast<SDL_Window*>(window->kxSDLWindow()));
  ASSERT_EQ(SDL_PushEvent(&close), 1);
  EXPECT_TRUE(pumpUntil([&] { return watcher->closes > 0; }));
  EXPECT_EQ(watcher->closes, 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(button->window(), nullptr);
  NSNotificationCenter::defaultCenter()->removeObserver(watcher);

  typeIntoAField();
  saveThroughThePanel();
}

}  // namespace

namespace {

// Typing into an editable field: SDL's text input and backspace, through the field.
void typeIntoAField() {
  const std::string title = "KantorixAppKitTyping-" + std::to_string(getpid());
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 300, 60));
  window->setTitle(title);
  auto field = make<NSTextField>(NSMakeRect(20, 17, 260, 26));
  field->setEditable(YES);
  field->setStringValue("take");
  window->contentView()->addSubview(field);
  window->makeKeyAndOrderFront(nil);

  std::string xid;
  std::atomic<bool> done{false};
  std::thread user([&] {
    xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" + title +
                        "' 2>/dev/null | head -1");
    if (!xid.empty()) {
      commandOutput("xdotool mousemove --window " + xid + " 150 30 click 1");
      usleep(200000);
      commandOutput("xdotool type --delay 30 '12x'");
      commandOutput("xdotool key BackSpace");
    }
    done = true;
  });
  const bool typed = pumpUntil([&] { return done.load() && field->stringValue() == "take12"; });
  user.join();
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the window";
  EXPECT_TRUE(typed) << "field reads \"" << field->stringValue() << "\"";
  EXPECT_EQ(window->firstResponder(), field.get());
  window->close();
}

// The save panel as a real modal window: the user types a name, ticks "Hide extension" and
// presses Save.
void saveThroughThePanel() {
  KXSavePanelScript::clear();
  auto panel = NSSavePanel::savePanel();
  panel->setTitle("KantorixAppKitSave-" + std::to_string(getpid()));
  panel->setDirectory("/tmp");
  panel->setRequiredFileType("kxf");
  panel->setCanSelectHiddenExtension(YES);
  std::string xid;
  std::thread user([&] {
    xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name 'KantorixAppKitSave-" +
                        std::to_string(getpid()) + "' 2>/dev/null | head -1");
    if (xid.empty()) return;
    const std::string w = " --window " + xid + " ";
    usleep(200000);
    std::string erase = "xdotool";
    for (int i = 0; i < 12; ++i) erase += " key BackSpace";  // "Untitled.kxf"
    commandOutput(erase);
    commandOutput("xdotool type --delay 20 'sung'");
    commandOutput("xdotool mousemove" + w + "40 122 click 1");  // the check box
    usleep(100000);
    commandOutput("xdotool mousemove" + w + "396 122 click 1");  // Save
  });
  // Should the user never answer, the panel is given up after a generous wait.
  class GiveUp : public NSObject {
   public:
    void giveUp() { NSApplication::sharedApplication()->abortModal(); }
  };
  auto giveUp = NSObject::alloc<GiveUp>();
  giveUp->performSelector(makeSelector("giveUp", &GiveUp::giveUp), nil, 60,
                          NSArray::arrayWithObject(NSModalPanelRunLoopMode));
  const NSInteger answer = panel->runModal();
  NSObject::cancelPreviousPerformRequestsWithTarget(giveUp);
  user.join();
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the save panel";
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(panel->filename(), "/tmp/sung.kxf");
  EXPECT_TRUE(panel->isExtensionHidden());
}

}  // namespace

// A resizable window resized through the X server, as a window manager does when the user
// drags its edge: the content follows within the window's limits, the subviews by their masks.
TEST(RealWindow, ResizedThroughTheXServerWithinItsLimits) {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display)
    GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  if (commandOutput("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  setenv("DISPLAY", display, 1);
  NSApplication::setHeadless(NO);
  ASSERT_TRUE(NSApplication::sharedApplication()->kxHasDisplay());
  const std::string title = "KantorixAppKitResize-" + std::to_string(getpid());
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(
      NSMakeRect(0, 0, 300, 200), NSTitledWindowMask | NSClosableWindowMask | NSResizableWindowMask);
  window->setTitle(title);
  window->setContentMinSize(NSMakeSize(300, 200));
  window->setContentMaxSize(NSMakeSize(8192, 200));
  auto strip = make<NSView>(NSMakeRect(10, 10, 280, 50));
  strip->setAutoresizingMask(NSViewWidthSizable);
  window->contentView()->addSubview(strip);
  window->makeKeyAndOrderFront(nil);
  const std::string xid = findXWindow(title);
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the window";
  const struct {
    int width, height;
    NSSize content;
  } cases[] = {{500, 200, {500, 200}}, {700, 400, {700, 200}}, {120, 200, {300, 200}}};
  for (const auto& c : cases) {
    std::atomic<bool> done{false};
    std::thread user([&] {
      commandOutput("xdotool windowsize " + xid + " " + std::to_string(c.width) + " " +
                    std::to_string(c.height));
      done = true;
    });
    const bool followed = pumpUntil([&] { return done.load() && window->contentSize() == c.content; });
    user.join();
    EXPECT_TRUE(followed) << c.width << "x" << c.height << " gave " << window->contentSize().width << "x"
                          << window->contentSize().height;
    EXPECT_EQ(strip->frame().size.width, c.content.width - 20) << c.width;
    EXPECT_EQ(window->pixels().width, int(c.content.width)) << c.width;
  }
}
