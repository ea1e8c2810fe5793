// xdotool on the editor's real window: finding the X window by its title while the main
// run loop keeps running, and acting on it from a thread of its own while the loop runs.
#pragma once

#include "EditorRig.h"

#include "CommandOutput.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// The X window id of the visible window titled `title`; "" when xdotool finds none.
inline std::string findXWindow(EditorRig& rig, const std::string& title) {
  std::string xid;
  std::atomic<bool> searched{false};
  std::thread search([&] {
    xid = commandOutput("timeout 30 xdotool search --sync --onlyvisible --name '" + title +
                        "' 2>/dev/null | head -1");
    searched = true;
  });
  rig.pumpUntil([&] { return searched.load(); }, 40);
  search.join();
  return xid;
}

// Runs `commands` (xdotool and the like) on a thread while pumping until they are done and
// `condition` holds; true if it held.
inline bool actUntil(EditorRig& rig, const std::string& commands, const std::function<bool()>& condition,
                     double limit = 30) {
  std::atomic<bool> acted{false};
  std::thread user([&] {
    commandOutput(commands);
    acted = true;
  });
  const bool done = rig.pumpUntil([&] { return acted.load() && condition(); }, limit);
  user.join();
  return done;
}
