// For the tests that operate real windows under the test X server: a target that records what
// the controls sent, and a pump that runs the application until a condition holds.
#pragma once

#include <AppKit/AppKit.h>

#include "CommandOutput.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class Recorder : public NSObject {
 public:
  void buttonPressed(NSButton* sender) { buttonStates.push_back(sender->state()); }
  void sliderMoved(NSSlider* sender) { sliderValues.push_back(sender->intValue()); }
  std::vector<NSInteger> buttonStates;
  std::vector<int> sliderValues;
};

// Pumps events until `done` holds or a generous limit passes (a slow machine only waits longer).
template <class Condition>
bool pumpUntil(Condition done, double limitSeconds = 30) {
  auto app = NSApplication::sharedApplication();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    app->kxRunFor(0.02, NSDefaultRunLoopMode);
  }
  return true;
}

// xdotool commands in the coordinates of the X window `xid` (pixels from its top left): a
// click, and a drag of `pixels` to the right in ten steps, as a hand moves.
inline std::string xdotoolClick(const std::string& xid, int x, int y) {
  return "xdotool mousemove --window " + xid + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
}
inline std::string xdotoolDragRight(const std::string& xid, int x, int y, int pixels) {
  const std::string w = " --window " + xid + " ";
  std::string drag = "xdotool mousemove" + w + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
  for (int step = 1; step <= 10; ++step)
    drag += " sleep 0.03 mousemove" + w + std::to_string(x + pixels * step / 10) + " " + std::to_string(y);
  return drag + " sleep 0.05 mouseup 1";
}

// The X window titled `title`, searched while the application's loop keeps running (the
// window appears only as events are handled); empty when xdotool did not find it.
inline std::string findXWindow(const std::string& title) {
  std::string xid;
  std::atomic<bool> searched{false};
  std::thread search([&] {
    xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" + title +
                        "' 2>/dev/null | head -1");
    searched = true;
  });
  pumpUntil([&] { return searched.load(); });
  search.join();
  return xid;
}
