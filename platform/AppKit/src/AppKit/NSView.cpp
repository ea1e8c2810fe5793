/*
 * Keeps the tree of views and handles its geometry, coordinates, hit testing and drawing. A
 * superview owns its subviews, while the pointers back to the superview and window are plain ones
 * that adding, removing and destroying views must keep in step. Changes to geometry or content
 * collect in one dirty rectangle per view, which is passed to the window in pixels. Marking, point
 * conversion and drawing all go through kxTransformTo, so they agree on where a view lies.
 */
#include <AppKit/NSClipView.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/KXMainThread.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSRunLoop.h>

#include "AppKitPrivate.h"
#include "ControlDrawing.h"

#include <algorithm>
#include <cmath>

const std::shared_ptr<NSString> NSViewFrameDidChangeNotification = NSStr("NSViewFrameDidChangeNotification");

namespace {

bool finiteRect(const NSRect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// Accepts opposite corners in any order, as a vertical flip swaps them: (0, 10) and (5, 2) give
// origin (0, 2) and size 5 by 8.
NSRect normalized(NSPoint a, NSPoint b) {
  return NSMakeRect(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

// The smallest whole-pixel rectangle holding `r`.
NSRect integral(NSRect r) {
  // An empty rectangle stays empty; rounding outwards could turn it into a whole pixel.
  if (NSIsEmptyRect(r)) return NSZeroRect;
  const CGFloat x0 = std::floor(NSMinX(r)), y0 = std::floor(NSMinY(r));
  return NSMakeRect(x0, y0, std::ceil(NSMaxX(r)) - x0, std::ceil(NSMaxY(r)) - y0);
}

// The smallest rectangle holding `r` whose edges fall on whole device pixels at `scale`
// device pixels per unit.
NSRect integralAt(NSRect r, CGFloat scale) {
  // At scale 2, an edge pair of 0.3 and 1.2 becomes 0.6 and 2.4 in pixels, rounds out to 0 and 3,
  // and comes back as 0 and 1.5. A scale that is zero, negative or NaN falls back to whole units.
  if (scale == 1 || !(scale > 0)) return integral(r);
  if (NSIsEmptyRect(r)) return NSZeroRect;
  const CGFloat x0 = std::floor(NSMinX(r) * scale), y0 = std::floor(NSMinY(r) * scale);
  const CGFloat x1 = std::ceil(NSMaxX(r) * scale), y1 = std::ceil(NSMaxY(r) * scale);
  return NSMakeRect(x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale);
}

// Calls the hook on a view before its subviews, while window_ still holds the old value throughout
// the tree.
void willMoveTree(NSView* view, NSWindow* window) {
  view->viewWillMoveToWindow(window);
  for (const auto& sub : view->subviews()) willMoveTree(sub.get(), window);
}
void didMoveTree(NSView* view) {
  view->viewDidMoveToWindow();
  for (const auto& sub : view->subviews()) didMoveTree(sub.get());
}
// No walk is needed here, because kxSetWindow goes down the tree itself.
void linkTree(NSView* view, NSWindow* window) { view->kxSetWindow(window); }

}  // namespace

NSRect NSView::KXTransform::apply(NSRect r) const {
  // Two opposite corners are enough, since the transform moves and flips but does not rotate.
  return normalized(apply(r.origin), apply(NSPoint{NSMaxX(r), NSMaxY(r)}));
}

NSRect NSView::KXTransform::invert(NSRect r) const {
  return normalized(invert(r.origin), invert(NSPoint{NSMaxX(r), NSMaxY(r)}));
}

NSView::~NSView() {
  // A subview may be held elsewhere and outlive this view, so its plain pointer back must be
  // cleared.
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

std::shared_ptr<NSView> NSView::initWithFrame(NSRect frame) {
  // A negative or non-finite frame becomes an empty one instead of making the initialiser fail.
  if (!finiteRect(frame) || frame.size.width < 0 || frame.size.height < 0) frame = NSZeroRect;
  frame_ = frame;
  bounds_ = NSMakeRect(0, 0, frame.size.width, frame.size.height);
  return selfAs<NSView>();
}

// ---- Geometry ----

void NSView::setFrame(NSRect frame) {
  // Tested here as well as in the two setters, so that a bad size cannot let the new origin
  // through alone. When both parts change, each setter posts its own notification.
  if (!finiteRect(frame)) return;
  setFrameOrigin(frame.origin);
  setFrameSize(frame.size);
}

void NSView::setFrameSize(NSSize size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
  size.width = std::fmax(size.width, 0);
  size.height = std::fmax(size.height, 0);
  const NSSize old = frame_.size;
  if (old == size) return;
  // Marks the area covered so far, while frame_ still describes it; setNeedsDisplay below marks
  // the new one.
  if (superview_) superview_->setNeedsDisplayInRect(frame_);
  frame_.size = size;
  bounds_.size = size;
  // Follows the bounds_ update because subviews read the superview's new size from it. The
  // notification goes out last, when subviews and superview have already reacted.
  if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
  setNeedsDisplay(YES);
  if (superview_) superview_->subviewFrameDidChange(this);
  postFrameChanged();
}

void NSView::setFrameOrigin(NSPoint origin) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || origin == frame_.origin) return;
  if (superview_) superview_->setNeedsDisplayInRect(frame_);
  frame_.origin = origin;
  setNeedsDisplay(YES);
  if (superview_) superview_->subviewFrameDidChange(this);
  postFrameChanged();
}

void NSView::setBoundsOrigin(NSPoint origin) {
  if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || origin == bounds_.origin) return;
  // Shifts the content under an unchanged frame, as scrolling does, so the superview is not
  // involved and no frame notification is posted.
  bounds_.origin = origin;
  setNeedsDisplay(YES);
}

void NSView::postFrameChanged() {
  if (!postsFrameChanged_) return;
  NSNotificationCenter::defaultCenter()->postNotificationName(NSViewFrameDidChangeNotification, self());
}

void NSView::resizeSubviewsWithOldSize(NSSize oldSize) {
  // Copy: a subview's resize may rearrange the list.
  auto subviews = subviews_;
  for (const auto& sub : subviews) sub->resizeWithOldSuperviewSize(oldSize);
}

void NSView::resizeWithOldSuperviewSize(NSSize oldSize) {
  if (!superview_ || autoresizingMask_ == NSViewNotSizable) return;
  const NSSize now = superview_->bounds().size;
  // Splits the change equally among the flexible parts of one axis. If the superview grows from
  // 100 to 130 and both margins and the width are flexible, each gets 10: the origin moves by 10,
  // the width grows by 10, and the far margin takes the rest.
  auto share = [](CGFloat delta, bool low, bool size, bool high, CGFloat& origin, CGFloat& extent) {
    const int parts = int(low) + int(size) + int(high);
    if (parts == 0 || delta == 0) return;
    const CGFloat each = delta / parts;
    if (low) origin += each;
    if (size) extent = std::fmax(0, extent + each);
  };
  NSRect f = frame_;
  share(now.width - oldSize.width, autoresizingMask_ & NSViewMinXMargin,
        autoresizingMask_ & NSViewWidthSizable, autoresizingMask_ & NSViewMaxXMargin, f.origin.x,
        f.size.width);
  share(now.height - oldSize.height, autoresizingMask_ & NSViewMinYMargin,
        autoresizingMask_ & NSViewHeightSizable, autoresizingMask_ & NSViewMaxYMargin, f.origin.y,
        f.size.height);
  // Applied in one go, after both axes have been worked out on a copy.
  setFrame(f);
}

void NSView::setHidden(BOOL flag) {
  if (hidden_ == flag) return;
  hidden_ = flag;
  // The superview repaints this area in both cases, since hiding uncovers whatever lies behind.
  if (superview_) superview_->setNeedsDisplayInRect(frame_);
  if (flag && window_) window_->kxViewWillLeave(this);
}

BOOL NSView::isHiddenOrHasHiddenAncestor() const {
  for (const NSView* v = this; v; v = v->superview_)
    if (v->hidden_) return YES;
  return NO;
}

NSView* NSView::viewWithTag(NSInteger tag) {
  // Searches this view first, then each subview's whole tree in order, so the first match wins
  // when tags repeat.
  if (this->tag() == tag) return this;
  for (const auto& sub : subviews_)
    if (NSView* found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// ---- Hierarchy ----

void NSView::addSubview(std::shared_ptr<NSView> view) {
  // Adding a view to itself or to one of its own descendants would close a loop, and the walks up
  // and down the tree would not end.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  if (view->superview_) view->removeFromSuperview();
  view->viewWillMoveToSuperview(this);
  // Compared after the removal above, which cleared window_. A view moved within one window
  // therefore gets the hooks for leaving and for entering it.
  const bool windowChanges = view->window_ != window_;
  if (windowChanges) willMoveTree(view.get(), window_);
  subviews_.push_back(view);
  view->superview_ = this;
  if (windowChanges) {
    // Needs superview_ to be set already: kxSetWindow passes on earlier dirty marks, and these are
    // mapped through the superview chain.
    linkTree(view.get(), window_);
    didMoveTree(view.get());
  }
  view->viewDidMoveToSuperview();
  view->setNeedsDisplay(YES);
}

void NSView::removeFromSuperview() {
  NSView* parent = superview_;
  if (!parent) return;
  // Keep this view alive until the hooks have run, even if the superview held the last
  // reference.
  std::shared_ptr<NSView> keep;
  for (const auto& sub : parent->subviews_)
    if (sub.get() == this) keep = sub;
  parent->setNeedsDisplayInRect(frame_);
  NSWindow* oldWindow = window_;
  // The window and the "will" hooks hear of the removal while the view is still linked; the "did"
  // hooks run once the links are gone.
  if (oldWindow) {
    oldWindow->kxViewWillLeave(this);
    willMoveTree(this, nullptr);
  }
  viewWillMoveToSuperview(nullptr);
  parent->removeSubview(this);
  superview_ = nullptr;
  if (oldWindow) {
    linkTree(this, nullptr);
    didMoveTree(this);
  }
  viewDidMoveToSuperview();
}

void NSView::removeSubview(NSView* view) {
  // Changes the list alone; clearing superview_ and window_ is left to the caller.
  subviews_.erase(
      std::remove_if(subviews_.begin(), subviews_.end(), [view](const auto& s) { return s.get() == view; }),
      subviews_.end());
}

BOOL NSView::isDescendantOf(const NSView* view) const {
  for (const NSView* v = this; v; v = v->superview_)
    if (v == view) return YES;
  return NO;
}

BOOL NSView::performKeyEquivalent(NSEvent* event) {
  // A hidden view keeps its whole subtree from answering shortcuts. The rest are asked from the
  // last subview, which is drawn on top, to the first.
  if (hidden_) return NO;
  // A copy: the view taking the key may change the tree.
  const auto subviews = subviews_;
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if ((*it)->performKeyEquivalent(event)) return YES;
  return NO;
}

NSResponder* NSView::nextResponder() const {
  if (superview_) return superview_;
  return window_;
}

void NSView::kxSetWindow(NSWindow* window) {
  window_ = window;
  // Marks made without a window were kept in dirty_ but reached nobody, so they are sent again
  // now.
  if (window && needsDisplay_) {
    const NSRect rect = dirty_;
    needsDisplay_ = NO;
    setNeedsDisplayInRect(rect);
  }
  for (const auto& sub : subviews_) sub->kxSetWindow(window);
}

// ---- Coordinates ----

NSView::KXTransform NSView::kxTransformTo(const NSView* root, CGFloat surfaceHeight) const {
  // Compose, from this view up to `root`, each view's map into its superview's coordinates;
  // the root's parent is a y-up space with the root's frame origin at (0, 0); pixels are
  // that space turned upside down.
  KXTransform t;  // identity
  for (const NSView* v = this; v; v = v->superview_) {
    const bool isRoot = v == root || !v->superview_;
    const bool parentFlipped = isRoot ? false : v->superview_->isFlipped();
    const bool diff = v->isFlipped() != parentFlipped;
    const CGFloat fx = isRoot ? 0 : v->frame_.origin.x;
    const CGFloat fy = isRoot ? 0 : v->frame_.origin.y;
    const CGFloat h = v->frame_.size.height;
    // Take an unflipped view at (10, 20), 30 high, in an unflipped root 100 high. Its step adds 10
    // to x and 20 to y, and the final turn gives x0 = 10, y0 = 80 and yy = -1, so its origin lands
    // on pixel (10, 80). If the view were flipped, its origin would be its top edge, at pixel (10,
    // 50).
    const CGFloat sx0 = fx - v->bounds_.origin.x;
    const CGFloat syy = diff ? -1 : 1;
    const CGFloat sy0 = diff ? fy + h + v->bounds_.origin.y : fy - v->bounds_.origin.y;
    // t := step ∘ t
    t = KXTransform{t.x0 + sx0, syy * t.y0 + sy0, syy * t.yy};
    if (isRoot) break;
  }
  return KXTransform{t.x0, surfaceHeight - t.y0, -t.yy};
}

namespace {
// Stops at the view without a superview, which is the view itself when it stands alone.
const NSView* topOf(const NSView* v) {
  while (v->superview()) v = v->superview();
  return v;
}
}  // namespace

NSPoint NSView::convertPoint(NSPoint point, const NSView* fromView) const {
  // Goes through the pixel space of the root: out of the source view, then back into this one. A
  // null fromView means window coordinates with y up, hence h - y. For the unflipped view at (10,
  // 20) under a root 100 high, window point (15, 25) is pixel (15, 75) and comes back as (5, 5).
  const NSView* root = topOf(this);
  const CGFloat h = root->frame().size.height;
  const NSPoint pixel =
      fromView ? fromView->kxTransformTo(topOf(fromView), h).apply(point) : NSPoint{point.x, h - point.y};
  return kxTransformTo(root, h).invert(pixel);
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* toView) const {
  const NSView* root = topOf(this);
  const CGFloat h = root->frame().size.height;
  const NSPoint pixel = kxTransformTo(root, h).apply(point);
  if (!toView) return NSPoint{pixel.x, h - pixel.y};
  return toView->kxTransformTo(topOf(toView), h).invert(pixel);
}

NSRect NSView::convertRect(NSRect rect, const NSView* fromView) const {
  return normalized(convertPoint(rect.origin, fromView),
                    convertPoint(NSPoint{NSMaxX(rect), NSMaxY(rect)}, fromView));
}

NSRect NSView::convertRectToView(NSRect rect, const NSView* toView) const {
  return normalized(convertPointToView(rect.origin, toView),
                    convertPointToView(NSPoint{NSMaxX(rect), NSMaxY(rect)}, toView));
}

NSView* NSView::hitTest(NSPoint point) {
  if (hidden_) return nullptr;
  // The point is in the superview's coordinates, as frame_ is. Parts of a subview that stick out
  // of this view cannot be hit, because the search ends here first.
  if (!NSPointInRect(point, frame_)) return nullptr;
  const bool parentFlipped = superview_ && superview_->isFlipped();
  // When the flips differ, y is measured from the opposite edge: for a frame at y 20 with height
  // 30, a point at 45 becomes 5.
  NSPoint local{point.x - frame_.origin.x + bounds_.origin.x, 0};
  if (isFlipped() != parentFlipped)
    local.y = frame_.origin.y + frame_.size.height - point.y + bounds_.origin.y;
  else
    local.y = point.y - frame_.origin.y + bounds_.origin.y;
  // Last to first, since later subviews are drawn over earlier ones.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (NSView* hit = (*it)->hitTest(local)) return hit;
  return this;
}

// ---- Scrolling ----

NSScrollView* NSView::enclosingScrollView() const {
  for (NSView* v = superview_; v; v = v->superview_)
    if (auto* scroll = dynamic_cast<NSScrollView*>(v)) return scroll;
  return nullptr;
}

BOOL NSView::scrollRectToVisible(NSRect rect) {
  NSClipView* clip = nullptr;
  for (NSView* v = superview_; v && !clip; v = v->superview_) clip = dynamic_cast<NSClipView*>(v);
  if (!clip || !finiteRect(rect)) return NO;
  const NSRect r = clip->convertRect(rect, this);
  const NSRect b = clip->bounds();
  NSPoint origin = b.origin;
  // Moves as little as possible. With 0 to 100 visible, a span from 120 to 140 gives an origin of
  // 40, and one already inside changes nothing. A span too long to fit is lined up by its low
  // edge.
  auto axis = [](CGFloat lo, CGFloat hi, CGFloat vlo, CGFloat vsize, CGFloat& o) {
    if (hi - lo >= vsize || lo < vlo)
      o = lo;
    else if (hi > vlo + vsize)
      o = hi - vsize;
  };
  axis(NSMinX(r), NSMaxX(r), b.origin.x, b.size.width, origin.x);
  axis(NSMinY(r), NSMaxY(r), b.origin.y, b.size.height, origin.y);
  // Constrained before the comparison, so a view already at its scrolling limit reports NO.
  origin = clip->constrainScrollPoint(origin);
  if (origin == b.origin) return NO;
  clip->scrollToPoint(origin);
  return YES;
}

NSRect NSView::visibleRect() const {
  if (hidden_) return NSZeroRect;
  NSRect visible = bounds_;
  for (const NSView* v = superview_; v; v = v->superview_) {
    // Each ancestor's bounds are brought into this view's coordinates, so the result needs no
    // conversion at the end.
    visible = NSIntersectionRect(visible, convertRect(v->bounds(), v));
    if (NSIsEmptyRect(visible)) return NSZeroRect;
  }
  return visible;
}

// ---- Display ----

void NSView::setNeedsDisplay(BOOL flag) {
  KX_ASSERT_MAIN_THREAD();
  if (!flag) {
    needsDisplay_ = NO;
    dirty_ = NSZeroRect;
    return;
  }
  setNeedsDisplayInRect(bounds_);
}

void NSView::setNeedsDisplayInRect(NSRect rect) {
  KX_ASSERT_MAIN_THREAD();
  if (!finiteRect(rect)) return;
  rect = NSIntersectionRect(rect, bounds_);
  if (NSIsEmptyRect(rect)) return;
  // One bounding rectangle is kept, not a list: marks at x 0 to 10 and 90 to 100 turn into 0 to
  // 100.
  dirty_ = needsDisplay_ ? NSUnionRect(dirty_, rect) : rect;
  needsDisplay_ = YES;
  // Without a window the mark just stays in dirty_ until kxSetWindow sends it on.
  if (window_ && window_->contentView()) {
    const NSView* root = window_->contentView();
    // The whole of this view's marks, so that the window redraws them as one part and
    // the view is drawn once.
    window_->kxMarkDirtyPixels(kxTransformTo(root, root->frame().size.height).apply(dirty_));
  }
}

void NSView::kxClearNeedsDisplay() {
  needsDisplay_ = NO;
  dirty_ = NSZeroRect;
  for (const auto& sub : subviews_) sub->kxClearNeedsDisplay();
}

void NSView::display() {
  KX_ASSERT_MAIN_THREAD();
  setNeedsDisplay(YES);
  displayIfNeeded();
}

void NSView::displayIfNeeded() {
  if (window_) window_->displayIfNeeded();
}

void NSView::kxDrawTree(void* cairo, const NSView* root, CGFloat surfaceHeight, NSRect pixelRect) {
  if (hidden_) return;
  auto* cr = static_cast<cairo_t*>(cairo);
  const KXTransform t = kxTransformTo(root, surfaceHeight);
  // The window's points map onto device pixels by the context's own matrix (its scale).
  cairo_matrix_t device;
  cairo_get_matrix(cr, &device);
  // Narrows the area to this view and rounds it out to whole device pixels. If nothing is left the
  // subviews are skipped too, as they are confined to their superview's area.
  const NSRect mine = integralAt(NSIntersectionRect(t.apply(bounds_), pixelRect), device.xx);
  if (NSIsEmptyRect(mine)) return;
  const NSRect dirty = t.invert(mine);
  cairo_save(cr);
  cairo_matrix_t m;
  // Maps the view's coordinates to window points; multiplying by the saved matrix then takes those
  // to device pixels.
  cairo_matrix_init(&m, 1, 0, 0, t.yy, t.x0, t.y0);
  cairo_matrix_multiply(&m, &m, &device);
  cairo_set_matrix(cr, &m);
  // A path left over in the context would otherwise be added to the clip.
  cairo_new_path(cr);
  cairo_rectangle(cr, dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height);
  cairo_clip(cr);
  cairo_new_path(cr);
  {
    KXGraphicsContextScope scope(NSGraphicsContext::graphicsContextWithCairo(cr, isFlipped()));
    callCatchingExceptions("drawRect", [&] { drawRect(dirty); });
    // Drawn after the view's own content but before its subviews, and inside the same clip.
    if (window_ && window_->firstResponder() == this && canBecomeKeyView()) kx::drawFocusRing(bounds_);
  }
  cairo_restore(cr);
  // A copy keeps the loop and its views valid if drawing changes the list. The matrix and clip are
  // restored by now, so each subview starts from the device matrix.
  auto subviews = subviews_;
  for (const auto& sub : subviews) sub->kxDrawTree(cr, root, surfaceHeight, mine);
}
