/*
 * Shows a view's tip once the pointer has rested on it. A pointer move finds the owning view and
 * starts a one-shot timer; when that fires, the text is copied and the window marked dirty, and
 * the box appears with the next draw. The tracker holds the view and the timer weakly, so it keeps
 * neither alive.
 */
#include "ToolTips.h"

#include <AppKit/NSControl.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSText.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSTimer.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace kx {

namespace {

constexpr CGFloat kFontSize = 11;
constexpr CGFloat kMaxTextWidth = 280;  // pixels; longer tips wrap
constexpr CGFloat kPadding = 5;
constexpr CGFloat kLineHeight = 15;

// The tip of the view under the pointer, or of the nearest view around it that has one.
NSView* ownerOfToolTip(NSView* view) {
  // An empty tip counts as none, so the search goes on to the superview.
  for (NSView* v = view; v; v = v->superview())
    if (auto tip = v->toolTip(); tip && !tip->str().empty()) return v;
  return nullptr;
}

// Greedy wrapping at whitespace, line breaks in the text included. A single word wider than the
// limit is never split and gets a line of its own.
std::vector<std::string> wrap(const std::string& text, const NSFont& font) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && KXTextSize(longer, font).width > kMaxTextWidth) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void ToolTipTracker::moved(NSPoint point) {
  if (!window_) return;
  NSView* content = window_->contentView();
  NSView* owner = content ? ownerOfToolTip(content->hitTest(point)) : nullptr;
  auto current = view_.lock();
  if (owner && owner == current.get() && shown_) return;  // moving over the tip's own view
  // From here on each move restarts the delay, even within the same view, so the tip waits for a
  // pointer at rest.
  if (owner != current.get()) hide();
  view_ = owner ? owner->selfAs<NSView>() : nullptr;
  // Flips y for drawing: in a window 400 high, a point at y = 390 becomes 10.
  pointer_ = NSMakePoint(point.x, window_->frame().size.height - point.y);
  stopTimer();
  if (!owner) return;
  timer_ = NSTimer::scheduledTimerWithTimeInterval(kDelay, self(),
                                                   makeSelector("fire", &ToolTipTracker::fire), nil, NO);
}

void ToolTipTracker::fire() {
  auto view = view_.lock();
  // The view may have been destroyed, moved to another window or hidden during the delay.
  if (!window_ || !view || view->window() != window_ || view->isHiddenOrHasHiddenAncestor()) return;
  auto tip = view->toolTip();
  if (!tip) return;
  text_ = tip->str();
  shown_ = true;
  const NSSize size = window_->frame().size;
  // The whole window is marked because the box is not measured until draw.
  window_->kxMarkDirtyPixels(NSMakeRect(0, 0, size.width, size.height));
}

void ToolTipTracker::hide() {
  // Stopped even when no tip is showing, so that a pending one does not appear after the hide.
  stopTimer();
  if (!shown_) return;
  shown_ = false;
  if (window_) {
    const NSSize size = window_->frame().size;
    window_->kxMarkDirtyPixels(NSMakeRect(0, 0, size.width, size.height));
  }
}

void ToolTipTracker::detach() {
  stopTimer();
  // With the window null, later moves, timer calls and draws return at once.
  window_ = nullptr;
}

void ToolTipTracker::stopTimer() {
  if (auto timer = timer_.lock()) timer->invalidate();
  timer_.reset();
}

void ToolTipTracker::draw(void* cairo) {
  if (!shown_ || !window_) return;
  const NSFont font("DejaVu Sans", kFontSize, false);
  const std::vector<std::string> lines = wrap(text_, font);
  CGFloat width = 0;
  for (const auto& line : lines) width = std::max(width, KXTextSize(line, font).width);
  const NSSize box = NSMakeSize(std::ceil(width) + 2 * kPadding, lines.size() * kLineHeight + 2 * kPadding);
  const NSSize window = window_->frame().size;
  // Below and to the right of the pointer, kept inside the window.
  CGFloat x = std::clamp(pointer_.x + 10, 0.0, std::max(0.0, window.width - box.width));
  CGFloat y = pointer_.y + 20;
  // Goes above the pointer when there is no room below: in a window 300 high with the pointer at
  // 270, a one-line box of height 25 would end at 315, so it starts at 237.
  if (y + box.height > window.height) y = std::max(0.0, pointer_.y - 8 - box.height);
  KXGraphicsContextScope scope(
      NSGraphicsContext::graphicsContextWithCairo(static_cast<cairo_t*>(cairo), true));
  const NSRect r = NSMakeRect(std::floor(x), std::floor(y), box.width, box.height);
  fillRoundedRect(r, 3, NSColor(1.0, 0.98, 0.86, 1));
  strokeRoundedRect(r, 3, KXTheme::border());
  for (size_t i = 0; i < lines.size(); ++i)
    KXDrawText(
        lines[i],
        NSMakeRect(r.origin.x + kPadding, r.origin.y + kPadding + i * kLineHeight, width + 1, kLineHeight),
        font, KXTheme::text(), NSLeftTextAlignment);
}

}  // namespace kx
