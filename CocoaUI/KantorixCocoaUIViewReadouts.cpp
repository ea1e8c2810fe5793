// The readouts beside the displays: the cents of the last accepted pitch as a number, the
// sound-back sliders' settings in words, and the hint that the input is too quiet. They
// only add to what the displays show; none of them changes a display.
#include "KantorixCocoaUIView.h"

#include "EditorReadouts.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSTextField.h>

using namespace kantorix::readouts;

struct KantorixCocoaUIView::Readouts {
  QuietInputWatch quiet;
  std::shared_ptr<NSColor> centsColor;  // the nib's colour, for cents out of tune
  bool colourTaken = false;
};

namespace {

// The tuning meter's in-tune green.
const std::shared_ptr<NSColor>& inTuneColour() {
  static const auto* colour =
      new std::shared_ptr<NSColor>(NSColor::colorWithCalibratedRed(0, 150.0 / 255, 0, 1.0));
  return *colour;
}

}  // namespace

KantorixCocoaUIView::Readouts& KantorixCocoaUIView::readouts() {
  if (!readouts_) readouts_ = std::make_shared<Readouts>();
  // The first time, before it is ever turned green.
  if (uiCentsText && !readouts_->colourTaken) {
    readouts_->centsColor = uiCentsText->textColor();
    readouts_->colourTaken = true;
  }
  return *readouts_;
}

void KantorixCocoaUIView::showCents(int32_t cents, BOOL inTune) {
  if (!uiCentsText) return;
  const auto& normal = readouts().centsColor;
  uiCentsText->setStringValue(CentsText(cents));
  uiCentsText->setTextColor(inTune ? inTuneColour() : normal);
}

void KantorixCocoaUIView::showCentsAtRest() {
  if (!uiCentsText) return;
  uiCentsText->setTextColor(readouts().centsColor);
  uiCentsText->setStringValue(kNoCents);
}

void KantorixCocoaUIView::showSoundBackSettings() {
  if (uiSoundBackDelayText) uiSoundBackDelayText->setStringValue(SoundBackDelayText(mSoundBackDelay));
  if (uiSoundBackThresholdText)
    uiSoundBackThresholdText->setStringValue(SoundBackThresholdText(mSoundBackThreshold));
}

void KantorixCocoaUIView::watchInputLevel(float peak, bool passedGate) {
  const bool show = readouts().quiet.blockArrived(peak, passedGate);
  if (uiQuietHintText && uiQuietHintText->isHidden() == show) uiQuietHintText->setHidden(!show);
}

void KantorixCocoaUIView::quietWatchStreamStopped() {
  readouts().quiet.streamStopped();
  if (uiQuietHintText && !uiQuietHintText->isHidden()) uiQuietHintText->setHidden(YES);
}
