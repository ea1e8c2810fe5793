// The strip at the left of the pitch trace that names its twelve lanes, C at the bottom to
// B at the top, each name centred on its dotted line and spelled as the note display spells
// it (C♯, E♭, ...). It lies outside the scroll view, so it stays put while the trace
// scrolls, and it asks the graph where the lines are, so it follows the graph's height.
#pragma once

#include <AppKit/NSView.h>

class KXAU_KantorixGraph;

class KantorixLaneLabels : public NSView {
  KX_CLASS_NAME(KantorixLaneLabels)

 public:
  void drawRect(NSRect dirtyRect) override;
  // Where the name of pitch class k is centred, in the strip's coordinates (not flipped);
  // NaN without a graph.
  CGFloat laneCentreY(int pitchClass) const;

  // Outlet: the graph whose lanes are named. Both live in the editor's view tree.
  KXAU_KantorixGraph* graph = nullptr;
};
