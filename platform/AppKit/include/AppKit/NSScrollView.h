// A scroll view: a clip view showing part of a document view, with optional scroll bars
// (15 pixels thick, drawn by the scroll view itself). Dragging a knob or clicking a track
// scrolls; the run loop runs in NSEventTrackingRunLoopMode while a knob is dragged.
#pragma once

#include <AppKit/NSClipView.h>

class NSScrollView : public NSView {
  KX_CLASS_NAME(NSScrollView)

 public:
  static constexpr CGFloat kScrollerWidth = 15;

  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;

  void setDocumentView(std::shared_ptr<NSView> view);
  NSView* documentView() const;
  NSClipView* contentView() const { return clip_.get(); }
  NSRect documentVisibleRect() const;
  NSSize contentSize() const;

  void setHasHorizontalScroller(BOOL flag);
  void setHasVerticalScroller(BOOL flag);
  BOOL hasHorizontalScroller() const { return hasHorizontal_; }
  BOOL hasVerticalScroller() const { return hasVertical_; }
  // Lays the clip view out inside the bounds, leaving room for the scroll bars.
  void tile();
  // Called by the clip view whenever the scroll position or the document's size changed.
  void reflectScrolledClipView(NSClipView* clipView);

  void setFrameSize(NSSize newSize) override;
  BOOL isOpaque() const override { return YES; }
  void drawRect(NSRect dirtyRect) override;
  void mouseDown(NSEvent* event) override;
  void scrollWheel(NSEvent* event) override;

  // The knob rectangle of a scroll bar in the scroll view's coordinates (zero without one).
  NSRect kxKnobRect(bool horizontal) const;
  NSRect kxTrackRect(bool horizontal) const;

 private:
  void trackKnob(bool horizontal, NSPoint start);

  std::shared_ptr<NSClipView> clip_;
  BOOL hasHorizontal_ = NO;
  BOOL hasVertical_ = NO;
};
