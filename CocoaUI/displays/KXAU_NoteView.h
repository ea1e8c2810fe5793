// The detected note on a fragment of staff: one of five images composited at a point that
// depends on the pitch class (NotePlacement.h). Not flipped, not opaque: the staff behind
// shows through. [main thread]
// Messages are virtual so that code outside the defining bundle can send them (see
// KXAU_KantorixGraph.h).
#pragma once

#include "NotePlacement.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

#include <array>
#include <memory>
#include <string>

class KXAU_NoteView : public NSView {
  KX_CLASS_NAME(KXAU_NoteView)

 public:
  // +bundleImageNamed: — the "tiff" resource of that name in the bundle of this class, or
  // nil when it is missing or unreadable.
  static std::shared_ptr<NSImage> bundleImageNamed(const std::string& name);

  std::shared_ptr<NSView> initWithFrame(NSRect frame) override;
  // -setNote: — pitch class 0...11.
  virtual void setNote(int note);
  void drawRect(NSRect dirtyRect) override;

  // Fields, in declared order. noteImage is indexed by kantorix::notes::NoteImageIndex.
  std::array<std::shared_ptr<NSImage>, kantorix::notes::kNoteImageCount> noteImage;
  int note = 0;
  int displayNote = 0;  // as last drawn
};
