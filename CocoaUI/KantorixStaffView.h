// The fragment of staff behind the note view: the "staff" image of the editor bundle,
// drawn unscaled at the view's origin. The note view on top shows through to it.
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

#include <memory>

class KantorixStaffView : public NSView {
  KX_CLASS_NAME(KantorixStaffView)

 public:
  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;
  void drawRect(NSRect dirtyRect) override;

  std::shared_ptr<NSImage> staffImage;  // nil when the resource is missing: nothing is drawn
};
