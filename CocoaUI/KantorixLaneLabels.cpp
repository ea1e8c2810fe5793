#include "KantorixLaneLabels.h"

#include "KXAU_KantorixGraph.h"
#include "NoteNames.h"
#include "TraceGeometry.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSText.h>
#include <Foundation/NSClassRegistry.h>

#include <cmath>
#include <string>

namespace {

constexpr CGFloat kFontSize = 10;
constexpr CGFloat kRightPadding = 4;  // pixels between a name and the graph

const NSColor& labelColor() {
  // The grid's grey; like every process-wide object of the editor, never destroyed.
  static const auto* colour = new std::shared_ptr<NSColor>(NSColor::colorWithCalibratedWhite(1.0 / 3.0, 1.0));
  return **colour;
}

}  // namespace

CGFloat KantorixLaneLabels::laneCentreY(int pitchClass) const {
  if (!graph) return NAN;
  const double line = kantorix::trace::gridLineY(graph->bounds().size.height, pitchClass);
  // Through the window's coordinates: the graph is flipped and sits in a clip view.
  const NSPoint inWindow = graph->convertPointToView(NSMakePoint(0, line), nullptr);
  // A null view means window coordinates, the common ground between the two views; only y matters,
  // so x was passed as 0.
  return convertPoint(inWindow, nullptr).y;
}

void KantorixLaneLabels::drawRect(NSRect) {
  if (!graph) return;
  static const auto* font = new std::shared_ptr<NSFont>(NSFont::systemFontOfSize(kFontSize));
  const NSRect b = bounds();
  const CGFloat lineHeight = kFontSize + 4;
  for (int k = 0; k < 12; ++k) {
    const CGFloat y = laneCentreY(k);
    if (!std::isfinite(y)) continue;
    const std::string name(kantorix::analysis::NoteDisplayNameUTF8(k));
    KXDrawText(name, NSMakeRect(0, y - lineHeight / 2, b.size.width - kRightPadding, lineHeight), **font,
               labelColor(), NSRightTextAlignment);
  }
}

KX_REGISTER_CLASS(KantorixLaneLabels, [] {
  return NSClassBuilder<KantorixLaneLabels>("NSView").outlet("graph", &KantorixLaneLabels::graph).build();
});
