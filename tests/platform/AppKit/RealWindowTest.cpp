// A real SDL window under the test X server, operated with xdotool as a person would.
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "TestDisplay.h"
#include "WindowFocus.h"

#include "TestViews.h"
#include "WindowSession.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

void typeIntoAField();

// One test for the whole session with the pointer, so that two cases never move it at once.
TEST(RealWindow, ButtonSliderAndFieldOperatedWithXdotool) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  NSApplication::setHeadless(NO);
  auto app = NSApplication::sharedApplication();
  ASSERT_TRUE(app->kxHasDisplay()) << "SDL could not open display " << std::getenv("DISPLAY");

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
  ASSERT_TRUE(pumpUntilTheFocusIsTaken(window->kxSDLWindow(), [](auto done) { return pumpUntil(done); }))
      << "the window did not take the focus";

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
  std::atomic<bool> done{false}, focused{false};
  std::thread user([&] {
    xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" + title +
                        "' 2>/dev/null | head -1");
    if (!xid.empty()) {
      // A window just mapped may not take the very first click on a slow machine (the
      // sanitizer builds): click again, as a user would, until the field has the keyboard.
      for (int click = 0; click < 5 && !focused.load(); ++click) {
        commandOutput("xdotool mousemove --window " + xid + " 150 30 click 1");
        for (int wait = 0; wait < 20 && !focused.load(); ++wait) usleep(50000);
      }
      commandOutput("xdotool type --delay 30 '12x'");
      commandOutput("xdotool key BackSpace");
    }
    done = true;
  });
  const bool typed = pumpUntil([&] {
    focused = window->firstResponder() == field.get();
    return done.load() && field->stringValue() == "take12";
  });
  user.join();
  ASSERT_FALSE(xid.empty()) << "xdotool did not find the window";
  EXPECT_TRUE(typed) << "field reads \"" << field->stringValue() << "\"";
  EXPECT_EQ(window->firstResponder(), field.get());
  window->close();
}

}  // namespace

// The save panel as a real modal window, operated with real key presses. Each case starts in
// the panel as it opens (the name's stem selected) and runs its steps: "in:panel" and
// "in:alert" give the keyboard to the panel or to the replace question once it shows, "type:"
// types text and "key:" presses keys. After the panel, the test saves as the editor does:
// "new" into the chosen file.
TEST(RealWindow, SavePanelOperatedWithRealKeys) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  NSApplication::setHeadless(NO);
  ASSERT_TRUE(NSApplication::sharedApplication()->kxHasDisplay());
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("kantorix-realpanel-" + std::to_string(getpid()));
  const std::string d = folder.string();
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string type;  // the required file type; the proposed name is "Untitled.kxf" either way
    NSInteger answer;
    std::string filename;
    bool hidden;
    std::map<std::string, std::string> files;  // what the folder holds afterwards
    std::string refusal = "";                  // what the panel said last
  } cases[] = {
      {"typing replaces the stem, Return saves",
       {"type:sung", "key:Return"},
       "kxf",
       1,
       d + "/sung.kxf",
       false,
       {{"sung.kxf", "new"}, {"kept.kxf", "old"}}},
      {"Hide extension ticked from the keyboard",
       {"type:sung", "key:Tab Tab space", "key:Return"},
       "kxf",
       1,
       d + "/sung.kxf",
       true,
       {{"sung.kxf", "new"}, {"kept.kxf", "old"}}},
      {"a changed folder is used",
       {"type:moved", "key:Tab", "type:" + d + "/sub", "key:Return"},
       "kxf",
       1,
       d + "/sub/moved.kxf",
       false,
       {{"sub/moved.kxf", "new"}, {"kept.kxf", "old"}}},
      {"with no type required, typing replaces the stem alone",
       {"type:sung", "key:Return"},
       "",
       1,
       d + "/sung.kxf",
       false,
       {{"sung.kxf", "new"}, {"kept.kxf", "old"}}},
      {"a folder that does not exist is refused in the panel",
       {"type:lost", "key:Tab", "type:" + d + "/missing", "key:Return", "key:Escape"},
       "kxf",
       0,
       "",
       false,
       {{"kept.kxf", "old"}},
       "The folder \u201c" + d + "/missing\u201d does not exist."},
      {"Escape cancels", {"type:gone", "key:Escape"}, "kxf", 0, "", false, {{"kept.kxf", "old"}}},
      {"an existing file asks; Cancel keeps it and returns to the panel",
       {"type:kept", "key:Return", "in:alert", "key:Escape", "in:panel", "type:other", "key:Return"},
       "kxf",
       1,
       d + "/other.kxf",
       false,
       {{"kept.kxf", "old"}, {"other.kxf", "new"}}},
      {"an existing file asks; Replace replaces it",
       {"type:kept", "key:Return", "in:alert", "key:Return"},
       "kxf",
       1,
       d + "/kept.kxf",
       false,
       {{"kept.kxf", "new"}}},
  };
  int index = 0;
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "kept.kxf") << "old";
    KXSavePanelScript::clear();
    KXAlertScript::clear();
    const std::string title =
        "KantorixAppKitSave-" + std::to_string(getpid()) + "-" + std::to_string(++index);
    auto panel = NSSavePanel::savePanel();
    panel->setTitle(title);
    panel->setDirectory(d);
    panel->setNameFieldStringValue("Untitled.kxf");
    panel->setRequiredFileType(c.type);
    panel->setCanSelectHiddenExtension(YES);
    std::atomic<bool> found{true};
    std::thread user([&] {
      // The keyboard goes to the window found, as a window manager gives it to the one in front.
      auto focus = [&](const std::string& name) {
        const std::string xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" +
                                              name + "' 2>/dev/null | head -1");
        if (xid.empty()) return found = false;
        commandOutput("xdotool windowfocus --sync " + xid);
        usleep(100000);
        return true;
      };
      if (!focus(title)) return;
      for (const std::string& step : c.steps) {
        const std::string what = step.substr(step.find(':') + 1);
        if (step == "in:panel" && !focus(title)) return;
        if (step == "in:alert" && !focus("already exists")) return;
        if (step.rfind("type:", 0) == 0) commandOutput("xdotool type --delay 20 '" + what + "'");
        if (step.rfind("key:", 0) == 0) commandOutput("xdotool key --delay 40 " + what);
      }
    });
    // Should the user never answer, the panel (and a question on it) is given up after a
    // generous wait.
    class GiveUp : public NSObject {
     public:
      void giveUp() {
        NSApplication::sharedApplication()->abortModal();
        performSelector(makeSelector("giveUp", &GiveUp::giveUp), nil, 1,
                        NSArray::arrayWithObject(NSModalPanelRunLoopMode));
      }
    };
    auto giveUp = NSObject::alloc<GiveUp>();
    giveUp->performSelector(makeSelector("giveUp", &GiveUp::giveUp), nil, 60,
                            NSArray::arrayWithObject(NSModalPanelRunLoopMode));
    const NSInteger answer = panel->runModal();
    NSObject::cancelPreviousPerformRequestsWithTarget(giveUp);
    user.join();
    ASSERT_TRUE(found) << c.name << ": xdotool did not find the panel or its question";
    if (answer == NSFileHandlingPanelOKButton) std::ofstream(panel->filename()) << "new";
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(panel->filename(), c.filename) << c.name;
    EXPECT_EQ(panel->isExtensionHidden(), c.hidden) << c.name;
    EXPECT_EQ(panel->kxRefusal(), c.refusal) << c.name;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) {
        std::ifstream in(e.path());
        files[fs::relative(e.path(), folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    EXPECT_EQ(files, c.files) << c.name;
  }
  fs::remove_all(folder);
}

// A resizable window resized through the X server, as a window manager does when the user
// drags its edge: the content follows within the window's limits, the subviews by their masks.
TEST(RealWindow, ResizedThroughTheXServerWithinItsLimits) {
  if (const std::string why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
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
