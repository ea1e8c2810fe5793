// The view a scroll view looks through: it holds the document view and scrolls it by moving
// its own bounds origin. It is flipped exactly when the document view is.
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSView.h>

class NSClipView : public NSView {
  KX_CLASS_NAME(NSClipView)

 public:
  void setDocumentView(std::shared_ptr<NSView> view);
  NSView* documentView() const { return document_; }
  // The document's visible part, in the document view's coordinates: the clip's bounds
  // intersected with the document rectangle, shifted into the document.
  NSRect documentVisibleRect() const;
  // The document view's frame, grown to the clip's size where the document is smaller
  // (zero without a document).
  NSRect documentRect() const;
  // Scrolls so that the bounds origin is `point` (document coordinates), constrained so the
  // clip never shows more than the document allows.
  void scrollToPoint(NSPoint point);
  NSPoint constrainScrollPoint(NSPoint point) const;

  BOOL isFlipped() const override;
  BOOL isOpaque() const override { return YES; }
  void drawRect(NSRect dirtyRect) override;
  void setFrameSize(NSSize newSize) override;
  void subviewFrameDidChange(NSView* subview) override;
  void setBackgroundColor(std::shared_ptr<NSColor> color) { background_ = std::move(color); }

 private:
  NSView* document_ = nullptr;
  std::shared_ptr<NSColor> background_;
};
