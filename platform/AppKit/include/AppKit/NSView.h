// Views: rectangles in a hierarchy that draw themselves and take mouse events.
//
// Coordinates: a view's frame is in its superview's coordinates; its bounds are its own
// (origin (0,0) unless a clip view scrolls it), 1 unit = 1 pixel. A view that is not flipped
// has its origin at the bottom left and y growing upwards; a flipped view has its origin at the
// top left and y growing downwards.
//
// Drawing: setNeedsDisplay: only marks. Before the main run loop next waits (an observer of
// kCFRunLoopBeforeWaiting in the common modes), every window with marked views redraws the
// union of their marked rectangles once: each view under it, back to front, gets one drawRect:
// with the part of it that is dirty, the clip set to that part. display / displayIfNeeded draw
// at once (for tests and for the first showing of a window).
//
// Subviews are owned by their superview (strong); superview and window are plain pointers.
// Main thread only.
#pragma once

#include <AppKit/NSResponder.h>
#include <Foundation/NSGeometry.h>
#include <Foundation/NSString.h>

#include <memory>
#include <string>
#include <vector>

class NSWindow;
class NSScrollView;
class NSClipView;

// Autoresizing mask bits: which margins and dimensions follow the superview's size.
enum : NSUInteger {
  NSViewNotSizable = 0,
  NSViewMinXMargin = 1,
  NSViewWidthSizable = 2,
  NSViewMaxXMargin = 4,
  NSViewMinYMargin = 8,
  NSViewHeightSizable = 16,
  NSViewMaxYMargin = 32,
};

// Posted synchronously inside setFrameSize:, setFrameOrigin: and setFrame: when the view
// posts frame changes and its frame changed; the object is the view.
extern const std::shared_ptr<NSString> NSViewFrameDidChangeNotification;

class NSView : public NSResponder {
  KX_CLASS_NAME(NSView)

 public:
  NSView() = default;
  ~NSView() override;

  // -initWithFrame: — the view with that frame and bounds (0, 0, width, height).
  virtual std::shared_ptr<NSView> initWithFrame(NSRect frame);
  // Called by the nib loader once every object of the nib exists and is connected.
  virtual void awakeFromNib() {}

  // Geometry.
  NSRect frame() const { return frame_; }
  NSRect bounds() const { return bounds_; }
  virtual void setFrame(NSRect frame);
  // Overridable; the base implementation resizes the bounds, resizes the subviews by their
  // autoresizing masks, marks the view for redisplay and, when the size changed and
  // setPostsFrameChangedNotifications: is YES, posts NSViewFrameDidChangeNotification
  // before returning.
  virtual void setFrameSize(NSSize newSize);
  virtual void setFrameOrigin(NSPoint newOrigin);
  void setBoundsOrigin(NSPoint origin);
  void setPostsFrameChangedNotifications(BOOL flag) { postsFrameChanged_ = flag; }
  BOOL postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setAutoresizingMask(NSUInteger mask) { autoresizingMask_ = mask; }
  NSUInteger autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizesSubviews(BOOL flag) { autoresizesSubviews_ = flag; }
  // Resizes each subview by its mask after this view's size changed from `oldSize`.
  virtual void resizeSubviewsWithOldSize(NSSize oldSize);
  virtual void resizeWithOldSuperviewSize(NSSize oldSize);

  virtual BOOL isFlipped() const { return NO; }
  virtual BOOL isOpaque() const { return NO; }
  BOOL isHidden() const { return hidden_; }
  void setHidden(BOOL flag);
  // Hidden itself or inside a hidden view.
  BOOL isHiddenOrHasHiddenAncestor() const;
  // -tag: -1 unless set (controls set it from the nib).
  virtual NSInteger tag() const { return tag_; }
  virtual void setTag(NSInteger tag) { tag_ = tag; }
  // Keyboard focus: whether Tab may move the focus to this view (controls that take keys,
  // enabled and shown). The focused one wears a focus ring.
  virtual BOOL canBecomeKeyView() const { return NO; }
  // -performKeyEquivalent: — a key the window offers to its views before the focused one
  // (Return for the default button, Escape for Cancel): YES when a view here took it. The
  // default asks the subviews, front to back.
  virtual BOOL performKeyEquivalent(NSEvent* event);
  // -viewWithTag: — this view or the first descendant with the tag, or nil.
  NSView* viewWithTag(NSInteger tag);
  // -accessibilityValue — the value the view shows, for assistive technology and for a host
  // that reads a view it did not make; nil unless the view's class says otherwise.
  virtual id accessibilityValue() const { return nil; }
  // -toolTip: what the view does, in a sentence; nil when none is set (the nib's toolTip).
  // Shown when the pointer rests on the view (ToolTips.cpp).
  std::shared_ptr<NSString> toolTip() const { return toolTip_; }
  void setToolTip(NSStringArg toolTip) { toolTip_ = toolTip.isNil() ? nullptr : NSStr(toolTip.str()); }

  // Hierarchy.
  void addSubview(std::shared_ptr<NSView> view);
  // Removes the view from its superview; it is released unless someone else holds it.
  void removeFromSuperview();
  const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
  NSView* superview() const { return superview_; }
  NSWindow* window() const { return window_; }
  BOOL isDescendantOf(const NSView* view) const;
  NSResponder* nextResponder() const override;
  // Hooks around moving into or out of a window (nil when leaving) and superview.
  virtual void viewWillMoveToWindow(NSWindow* newWindow) {}
  virtual void viewDidMoveToWindow() {}
  virtual void viewWillMoveToSuperview(NSView* newSuperview) {}
  virtual void viewDidMoveToSuperview() {}
  // A subview's frame changed (a clip view follows its document view here).
  virtual void subviewFrameDidChange(NSView* subview) {}

  // Coordinate conversion. With a nil view the other side is the window's base coordinates
  // (origin bottom left of the content area).
  // -convertPoint:fromView:
  NSPoint convertPoint(NSPoint point, const NSView* fromView) const;
  // -convertPoint:toView: (renamed: same first keyword as the one above)
  NSPoint convertPointToView(NSPoint point, const NSView* toView) const;
  // -convertRect:fromView: / -convertRect:toView:
  NSRect convertRect(NSRect rect, const NSView* fromView) const;
  NSRect convertRectToView(NSRect rect, const NSView* toView) const;

  // -hitTest: — the deepest visible view under `point` (in the superview's coordinates),
  // this one if no subview is hit, nil if the point is outside.
  virtual NSView* hitTest(NSPoint point);
  // -mouse:inRect: with the view's flippedness.
  BOOL mouseInRect(NSPoint point, NSRect rect) const { return NSPointInRect(point, rect); }

  // Scrolling.
  NSScrollView* enclosingScrollView() const;
  // Scrolls the nearest enclosing clip view as little as possible to show `rect` (in this
  // view's coordinates). YES if it scrolled.
  virtual BOOL scrollRectToVisible(NSRect rect);
  // The part of the bounds not clipped by clip views and the window.
  NSRect visibleRect() const;

  // Display.
  void setNeedsDisplay(BOOL flag);
  void setNeedsDisplayInRect(NSRect rect);
  BOOL needsDisplay() const { return needsDisplay_; }
  // The marked rectangle, in the view's coordinates (empty when not marked).
  NSRect dirtyRect() const { return needsDisplay_ ? dirty_ : NSZeroRect; }
  // Draws the whole view (and the views over it in its window) now.
  void display();
  // Draws now what is marked in this view's window.
  void displayIfNeeded();
  // Called with the part to draw (view coordinates), the current graphics context's clip set
  // to it; the base implementation draws nothing.
  virtual void drawRect(NSRect dirtyRect) {}

  // Internal to AppKit: links to the window (called for the whole subtree).
  void kxSetWindow(NSWindow* window);
  void kxClearNeedsDisplay();
  void kxSetSuperview(NSView* superview) { superview_ = superview; }
  // The affine map from this view's coordinates to its window's pixels (top-left origin,
  // y down): x' = xx*x + x0, y' = yy*y + y0 (xx = 1, yy = +-1).
  struct KXTransform {
    CGFloat x0 = 0, y0 = 0, yy = 1;
    NSPoint apply(NSPoint p) const { return {p.x + x0, yy * p.y + y0}; }
    NSPoint invert(NSPoint p) const { return {p.x - x0, (p.y - y0) / yy}; }
    NSRect apply(NSRect r) const;
    NSRect invert(NSRect r) const;
  };
  // The map to pixels of a surface of height `surfaceHeight` holding `root` (this view or
  // an ancestor) with its frame origin at the surface's bottom left.
  KXTransform kxTransformTo(const NSView* root, CGFloat surfaceHeight) const;
  // Draws this view (if it meets `pixelRect`) and its subviews into `cairo`, whose
  // coordinates are surface pixels; used by windows and offscreen rendering.
  void kxDrawTree(void* cairo, const NSView* root, CGFloat surfaceHeight, NSRect pixelRect);

 protected:
  NSRect frame_{};
  NSRect bounds_{};

 private:
  void postFrameChanged();
  void removeSubview(NSView* view);

  std::vector<std::shared_ptr<NSView>> subviews_;
  NSView* superview_ = nullptr;
  NSWindow* window_ = nullptr;
  NSInteger tag_ = -1;
  std::shared_ptr<NSString> toolTip_;
  NSUInteger autoresizingMask_ = NSViewNotSizable;
  BOOL autoresizesSubviews_ = YES;
  BOOL postsFrameChanged_ = NO;
  BOOL hidden_ = NO;
  BOOL needsDisplay_ = NO;
  NSRect dirty_{};
};
