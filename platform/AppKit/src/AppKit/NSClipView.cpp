/*
 * Scrolls a document view by moving the clip's own bounds origin. A new document, a new clip size,
 * a changed document frame and a scroll request all pass through constrainScrollPoint, which keeps
 * the origin within the document. Afterwards an enclosing scroll view, if there is one, is told.
 */
#include <AppKit/NSClipView.h>
#include <AppKit/NSScrollView.h>

#include "AppKitPrivate.h"

#include <algorithm>
#include <cmath>

// The subview list holds the document; document_ only points at it, so it is cleared once the old
// view is removed.
void NSClipView::setDocumentView(std::shared_ptr<NSView> view) {
  if (view.get() == document_) return;
  if (document_) document_->removeFromSuperview();
  document_ = nullptr;
  if (view) {
    document_ = view.get();
    addSubview(std::move(view));
  }
  bounds_.origin = constrainScrollPoint(document_ ? document_->frame().origin : NSPoint{});
  setNeedsDisplay(YES);
  if (auto* scroll = dynamic_cast<NSScrollView*>(superview())) scroll->reflectScrolledClipView(this);
}

// Taken from the document, so both count y in the same direction; documentVisibleRect relies on
// that.
BOOL NSClipView::isFlipped() const { return document_ ? document_->isFlipped() : NO; }

NSRect NSClipView::documentRect() const {
  if (!document_) return NSZeroRect;
  // As in AppKit, a document smaller than the clip view counts as the clip view's size, so
  // the visible rectangle is always the whole clip (what a document sizes itself to).
  NSRect r = document_->frame();
  r.size.width = std::fmax(r.size.width, bounds_.size.width);
  r.size.height = std::fmax(r.size.height, bounds_.size.height);
  return r;
}

NSRect NSClipView::documentVisibleRect() const {
  if (!document_) return NSZeroRect;
  const NSRect f = documentRect();
  const NSRect visible = NSIntersectionRect(bounds_, f);
  if (NSIsEmptyRect(visible)) return NSZeroRect;
  // Clip and document grow the same way, so the document's coordinates are a shift away.
  const NSPoint db = document_->bounds().origin;
  return NSMakeRect(visible.origin.x - f.origin.x + db.x, visible.origin.y - f.origin.y + db.y,
                    visible.size.width, visible.size.height);
}

NSPoint NSClipView::constrainScrollPoint(NSPoint p) const {
  const NSRect f = documentRect();
  const NSSize s = bounds_.size;
  if (!std::isfinite(p.x)) p.x = f.origin.x;
  if (!std::isfinite(p.y)) p.y = f.origin.y;
  // A document 300 tall in a clip 80 tall allows y offsets from 0 to 220. The fmax keeps the upper
  // limit from falling below the lower one, which std::clamp requires.
  p.x = std::clamp(p.x, f.origin.x, std::fmax(f.origin.x, NSMaxX(f) - s.width));
  p.y = std::clamp(p.y, f.origin.y, std::fmax(f.origin.y, NSMaxY(f) - s.height));
  return p;
}

void NSClipView::scrollToPoint(NSPoint point) {
  const NSPoint p = constrainScrollPoint(point);
  if (!(p == bounds_.origin)) setBoundsOrigin(p);
  // Told even when the origin stays, since the document or clip size may have changed.
  if (auto* scroll = dynamic_cast<NSScrollView*>(superview())) scroll->reflectScrolledClipView(this);
}

void NSClipView::setFrameSize(NSSize size) {
  NSView::setFrameSize(size);
  scrollToPoint(bounds_.origin);
}

void NSClipView::subviewFrameDidChange(NSView* subview) {
  if (subview == document_) scrollToPoint(bounds_.origin);
}

void NSClipView::drawRect(NSRect dirty) {
  (background_ ? *background_ : NSColor(1, 1, 1, 1)).setFill();
  NSRectFill(dirty);
}
