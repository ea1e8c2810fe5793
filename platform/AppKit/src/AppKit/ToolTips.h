// A window's tooltips: the pointer resting on a view with a toolTip (or inside one) for a
// moment shows the text in a small box by the pointer; moving off it, a click, a key or the
// pointer leaving the window takes it away. [main thread]
#pragma once

#include <AppKit/NSView.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>
#include <string>

class NSTimer;
class NSWindow;

namespace kx {

class ToolTipTracker : public NSObject {
 public:
  // How long the pointer rests before the tip shows, seconds.
  static constexpr double kDelay = 0.75;

  explicit ToolTipTracker(NSWindow* window) : window_(window) {}
  // The pointer moved to `point` (window base coordinates).
  void moved(NSPoint point);
  void hide();
  // Ends the timer; the window is going away.
  void detach();
  // Over the content, in window pixels (y down).
  void draw(void* cairo);
  // The text on show, nil when none.
  std::shared_ptr<NSString> shown() const { return shown_ ? NSStr(text_) : nullptr; }
  void fire();

 private:
  void stopTimer();
  NSWindow* window_;
  std::weak_ptr<NSView> view_;
  std::weak_ptr<NSTimer> timer_;
  std::string text_;
  bool shown_ = false;
  NSPoint pointer_{};  // window pixels, y down
};

}  // namespace kx
