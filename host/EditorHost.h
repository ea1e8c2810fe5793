// The effect's editor in a window: located through the unit's Cocoa view property, its bundle
// loaded, its factory class made from the class registry and asked for a view bound to the
// unit, the view put in a window, which is offscreen when headless. The main thread runs the
// application's loop through runFor(). When any step fails the editor is "not available",
// with the reason, and the host runs without it. [main thread]
#pragma once

#include <AudioUnit/AudioUnit.h>
#include <Foundation/NSGeometry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class EditorHost {
 public:
  // Never throws.
  // `windowSize`: the window's content size for this run (kept within the editor's limits);
  // without it the size the user last gave the window, kept per user.
  // `scale`: the window's backing scale (NSApplication::kxSetBackingScaleFactor); unset, the
  // application chooses it from the environment.
  EditorHost(AudioUnit unit, bool headless, std::optional<NSSize> windowSize = {},
             std::optional<double> scale = {});
  // Closes the window and lets the view go, before the unit is disposed.
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  bool available() const { return available_; }
  const std::string& reason() const { return reason_; }
  bool headless() const { return headless_; }

  // Runs the main run loop (with the window's events when there is a window) for up to
  // `seconds`.
  void runFor(double seconds);
  // Runs what is due without waiting: the work queued for the main run loop (the tap blocks
  // just handed over, and whatever their handling queues) and the timers due on the run
  // loop's clock; in a window, also the window's events and drawing, a few times a second
  // of real time. The offline render's step after each render call. True when nothing was
  // left queued at the end.
  bool runPending();
  // Runs the main run loop until the editor has been told the unit's parameter values (its
  // listener has delivered them), or for `limitSeconds`; false when the limit came first.
  bool deliverParameters(double limitSeconds);
  // Runs the main run loop until the work queued for it (the tap blocks the render side
  // handed over) is done: until `quietSeconds` pass without a delivery, or `limitSeconds`.
  void finishQueuedWork(double quietSeconds = 0.25, double limitSeconds = 120);
  // `work` (none when empty) runs every 50 ms while a modal panel (Save, its Replace
  // question) or a control's mouse tracking (a menu held open) keeps the main thread from
  // the host's loop, for as long as the user takes.
  void workDuringModalLoops(std::function<void()> work);
  // True once the user has closed the window, or the display it was on went away.
  bool windowClosed() const;
  // True once the display went away (the X server gone); the window was closed then.
  bool displayLost() const;
  // The editor's own count of accepted pitches (its status indicator's), or -1.
  long pitchesAccepted() const;
  // Throw HostError, one line.
  void writeScreenshot(const std::string& path);
  // Through the editor's own Save button action and its save panel, answered with `path`.
  // Returns the file written: the panel adds the editor's ".kxf" to a name without it.
  std::string saveTrace(const std::string& path);
  // Shows a saved trace in the graph (its setData:); a file the graph refuses is an error.
  void openTrace(const std::string& path);
  // Clicks the note button of a pitch class, with Shift or Control held.
  void pressNote(int pitchClass, bool shift, bool control);
  // Writes the user default the editor's "Filter noise" check box keeps; the editor reads
  // it when it binds, so call it before making an EditorHost.
  static void rememberFilterNoise(bool on);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  AudioUnit unit_ = nullptr;
  bool available_ = false;
  bool headless_ = true;
  std::string reason_;
};
