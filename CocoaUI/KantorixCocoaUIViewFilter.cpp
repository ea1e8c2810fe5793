// The "Filter noise" choice: the band-limiting filter on the editor's copy of each tap
// block, its coefficients for the unit's rate, and the choice remembered for the user.
#include "KantorixCocoaUIView.h"

#include "KantorixEditorDefaults.h"

#include <AppKit/NSButton.h>
#include <Foundation/NSUserDefaults.h>

void KantorixCocoaUIView::iaFilterNoiseChanged(NSButton* sender) {
  if (!sender) return;
  mFilterNoise = sender->state() != 0;
  mAnalysisFilter.reset();  // switched on: start from silence, not from an old signal
  NSUserDefaults::standardUserDefaults()->setBool(mFilterNoise, kKantorixDefaultFilterNoise);
}

void KantorixCocoaUIView::bindAnalysisFilter() {
  mFilterNoise = NSUserDefaults::standardUserDefaults()->boolForKey(kKantorixDefaultFilterNoise);
  if (uiFilterNoiseCheckbox) uiFilterNoiseCheckbox->setState(mFilterNoise ? 1 : 0);
  // A rate outside 8...192 kHz (or a unit that gives none) leaves the filter passing
  // blocks unchanged until a block brings a rate it can be designed for.
  mAnalysisFilter.design(sampleRate());
}

std::shared_ptr<NSMutableData> KantorixCocoaUIView::filteredCopy(const std::shared_ptr<NSData>& data) {
  if (params.sampleRate != static_cast<float>(mAnalysisFilter.sampleRate()))
    mAnalysisFilter.design(params.sampleRate);
  auto copy = data->mutableCopy();
  mAnalysisFilter.process(static_cast<float*>(copy->mutableBytes()), copy->length() / sizeof(float));
  return copy;
}
