/*
 * Shows a part of a larger document through a clip view and draws its own scrollers beside it. The
 * clip view's bounds origin is the only scroll position: wheel, track clicks and knob drags all
 * compute a new origin and pass it to scrollToPoint, and the knobs are worked out from it whenever
 * needed. tile() divides the frame between clip view and scrollers, and must run after any change
 * of size or scrollers. The scroll view has y upwards, while the document may be flipped, so
 * vertical code checks the direction.
 */
#include <AppKit/NSScrollView.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"
#include "Tracking.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<NSView> NSScrollView::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nullptr;
  // The clip view has to exist before tile(), which positions it.
  clip_ = std::dynamic_pointer_cast<NSClipView>(alloc<NSClipView>()->initWithFrame(bounds_));
  addSubview(clip_);
  tile();
  return selfAs<NSView>();
}

void NSScrollView::setDocumentView(std::shared_ptr<NSView> view) { clip_->setDocumentView(std::move(view)); }

NSView* NSScrollView::documentView() const { return clip_->documentView(); }

NSRect NSScrollView::documentVisibleRect() const { return clip_->documentVisibleRect(); }

NSSize NSScrollView::contentSize() const { return clip_->frame().size; }

void NSScrollView::setHasHorizontalScroller(BOOL flag) {
  if (hasHorizontal_ == flag) return;
  hasHorizontal_ = flag;
  tile();
}

void NSScrollView::setHasVerticalScroller(BOOL flag) {
  if (hasVertical_ == flag) return;
  hasVertical_ = flag;
  tile();
}

void NSScrollView::tile() {
  const CGFloat w = bounds_.size.width, h = bounds_.size.height;
  const CGFloat right = hasVertical_ ? kScrollerWidth : 0;
  const CGFloat bottom = hasHorizontal_ ? kScrollerWidth : 0;
  // Not flipped: the horizontal scroller runs along the bottom.
  clip_->setFrameOrigin(NSPoint{0, bottom});
  // A frame smaller than the scrollers gives a clip size of zero, not a negative one.
  clip_->setFrameSize(NSMakeSize(std::fmax(0, w - right), std::fmax(0, h - bottom)));
  setNeedsDisplay(YES);
}

void NSScrollView::setFrameSize(NSSize size) {
  NSView::setFrameSize(size);
  tile();
}

// Only the scroller tracks are redrawn here, because the knobs have moved.
void NSScrollView::reflectScrolledClipView(NSClipView*) {
  if (hasHorizontal_) setNeedsDisplayInRect(kxTrackRect(true));
  if (hasVertical_) setNeedsDisplayInRect(kxTrackRect(false));
}

// A scroller that is switched off has a zero rectangle, which drawing and hit testing take as
// absent. With both on, each track stops short of the shared corner.
NSRect NSScrollView::kxTrackRect(bool horizontal) const {
  const CGFloat w = bounds_.size.width, h = bounds_.size.height;
  if (horizontal) {
    if (!hasHorizontal_) return NSZeroRect;
    return NSMakeRect(0, 0, std::fmax(0, w - (hasVertical_ ? kScrollerWidth : 0)), kScrollerWidth);
  }
  if (!hasVertical_) return NSZeroRect;
  const CGFloat bottom = hasHorizontal_ ? kScrollerWidth : 0;
  return NSMakeRect(w - kScrollerWidth, bottom, kScrollerWidth, std::fmax(0, h - bottom));
}

// The knob's length is to the track as the visible part is to the document, and its offset follows
// the share scrolled. With a track of 100, 100 visible of 400 and position 150, the knob is 25
// long and its offset is 75 * 0.5, rounded to 38.
NSRect NSScrollView::kxKnobRect(bool horizontal) const {
  const NSRect track = kxTrackRect(horizontal);
  const NSRect doc = clip_->documentRect();
  const NSRect b = clip_->bounds();
  if (NSIsEmptyRect(track) || NSIsEmptyRect(doc)) return NSZeroRect;
  const CGFloat length = horizontal ? track.size.width : track.size.height;
  const CGFloat docLen = horizontal ? doc.size.width : doc.size.height;
  const CGFloat visible = horizontal ? b.size.width : b.size.height;
  const CGFloat pos = horizontal ? b.origin.x - doc.origin.x : b.origin.y - doc.origin.y;
  if (docLen <= visible) return NSZeroRect;  // nothing to scroll: no knob
  // At least 20 long so it can still be grabbed in a long document, but never longer than the
  // track.
  const CGFloat knob = std::fmin(length, std::fmax(20.0, length * visible / docLen));
  // The position is clamped so the knob stays in its track even if the origin lies outside the
  // document. The divisor is above zero because of the return before.
  const CGFloat offset = std::round((length - knob) * std::clamp(pos / (docLen - visible), 0.0, 1.0));
  if (horizontal)
    return NSMakeRect(track.origin.x + offset, track.origin.y, std::round(knob), track.size.height);
  // A flipped document starts at the top, so its knob does too.
  const CGFloat y = clip_->isFlipped() ? NSMaxY(track) - offset - std::round(knob) : track.origin.y + offset;
  return NSMakeRect(track.origin.x, y, track.size.width, std::round(knob));
}

void NSScrollView::drawRect(NSRect) {
  const NSColor trackColor(0.96, 0.965, 0.97, 1);
  for (bool horizontal : {true, false}) {
    const NSRect track = kxTrackRect(horizontal);
    if (NSIsEmptyRect(track)) continue;
    trackColor.setFill();
    NSRectFill(track);
    NSColor(0.86, 0.87, 0.88, 1).setFill();
    // A thin line on the side facing the document: the top of the horizontal track, the left of
    // the vertical one.
    NSRectFill(horizontal ? NSMakeRect(track.origin.x, NSMaxY(track) - 1, track.size.width, 1)
                          : NSMakeRect(track.origin.x, track.origin.y, 1, track.size.height));
    const NSRect knob = kxKnobRect(horizontal);
    if (!NSIsEmptyRect(knob)) {
      const NSRect inner =
          horizontal
              ? NSMakeRect(knob.origin.x + 1, knob.origin.y + 3, knob.size.width - 2, knob.size.height - 6)
              : NSMakeRect(knob.origin.x + 3, knob.origin.y + 1, knob.size.width - 6, knob.size.height - 2);
      kx::fillRoundedRect(inner, 4.5, NSColor(0.62, 0.64, 0.67, 1));
    }
  }
  // The corner belongs to neither track, so it is filled separately.
  if (hasHorizontal_ && hasVertical_) {
    trackColor.setFill();
    NSRectFill(NSMakeRect(bounds_.size.width - kScrollerWidth, 0, kScrollerWidth, kScrollerWidth));
  }
}

void NSScrollView::mouseDown(NSEvent* event) {
  const NSPoint p = convertPoint(event->locationInWindow(), nullptr);
  for (bool horizontal : {true, false}) {
    const NSRect track = kxTrackRect(horizontal);
    if (!NSPointInRect(p, track)) continue;
    const NSRect knob = kxKnobRect(horizontal);
    // Without a knob there is nothing to scroll, so the click ends here.
    if (NSIsEmptyRect(knob)) return;
    if (NSPointInRect(p, knob)) {
      trackKnob(horizontal, p);
      return;
    }
    // A click in the track pages towards it.
    NSPoint origin = clip_->bounds().origin;
    const NSSize visible = clip_->bounds().size;
    if (horizontal)
      origin.x += (p.x < knob.origin.x ? -1 : 1) * visible.width;
    else {
      // A click above the knob moves towards the document's top, which means a smaller y when it
      // is flipped and a larger y when it is not.
      const bool towardsTop = p.y > NSMaxY(knob);
      const bool forward = clip_->isFlipped() ? !towardsTop : towardsTop;
      origin.y += (forward ? 1 : -1) * visible.height;
    }
    clip_->scrollToPoint(origin);
    return;
  }
}

void NSScrollView::trackKnob(bool horizontal, NSPoint start) {
  auto keep = selfAs<NSScrollView>();
  const NSPoint startOrigin = clip_->bounds().origin;
  const NSRect track = kxTrackRect(horizontal);
  const NSRect knob = kxKnobRect(horizontal);
  const NSRect doc = clip_->documentRect();
  const NSSize visible = clip_->bounds().size;
  // Knob travel is scaled up to document travel by range / free. A track of 100 with a knob of 25
  // has 75 free; a document of 400 with 100 visible has a range of 300, so dragging 10 scrolls 40.
  const CGFloat free = horizontal ? track.size.width - knob.size.width : track.size.height - knob.size.height;
  const CGFloat range = horizontal ? doc.size.width - visible.width : doc.size.height - visible.height;
  // Guards the division by free below, and stops when there is no distance to scroll.
  if (free <= 0 || range <= 0) return;
  while (auto next = kx::nextTrackingEvent()) {
    const NSPoint p = convertPoint(next->locationInWindow(), nullptr);
    // Each step starts from the origin and point of the press, not from the last step, so errors
    // do not add up and the knob keeps its place under the pointer.
    NSPoint origin = startOrigin;
    if (horizontal)
      origin.x += (p.x - start.x) * range / free;
    else
      origin.y += (clip_->isFlipped() ? start.y - p.y : p.y - start.y) * range / free;
    clip_->scrollToPoint(origin);
    // Draws within the loop, so the document follows the drag before the button is released.
    displayIfNeeded();
    // Tested last, so the release point is applied too.
    if (next->type() == NSLeftMouseUp) break;
  }
}

void NSScrollView::scrollWheel(NSEvent* event) {
  const CGFloat line = 16;
  NSPoint origin = clip_->bounds().origin;
  origin.x -= event->deltaX() * line;
  // A positive deltaY moves towards the document's top: one unit takes 16 from y in a flipped
  // document and adds 16 in an unflipped one.
  origin.y += (clip_->isFlipped() ? -1 : 1) * event->deltaY() * line;
  clip_->scrollToPoint(origin);
}
