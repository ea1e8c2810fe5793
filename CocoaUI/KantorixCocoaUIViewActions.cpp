// The controls' actions: settings sent to the unit through the parameter listener facility
// and mirrored here, pause, reference notes, save and clear, and the defaults.
#include "KantorixCocoaUIView.h"

#include "EditorFailures.h"
#include "KXAU_KantorixGraph.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSValue.h>

namespace {

// Sends one parameter change with the view as sending object, so that the view's own
// listener does not hear it back. Tags outside the table cannot name a parameter.
void sendParameter(KantorixCocoaUIView* view, NSInteger tag, Float32 value, const EditorFailure& failure) {
  if (tag < 0 || tag >= kKantorixParameterCount) ReportEditorFailure(failure, view);
  if (AUParameterSet(view->mParameterListener, view, &view->parameter[tag], value, 0) != noErr)
    ReportEditorFailure(failure, view);
}

// A save that did not happen must not look as if it had, and one that did must not look
// as if it had failed: the alert says what went wrong.
void reportSaveProblem(const std::string& path, const char* headline, const char* what) {
  NSLog("Saving the pitch trace to \"%s\": %s.", path, what);
  auto alert = NSAlert::alert();
  alert->setMessageText(headline);
  alert->setInformativeText(NSFormat("%s (%s)", what, path));
  alert->runModal();
}

}  // namespace

void KantorixCocoaUIView::iaMatrixChanged(NSMatrix* sender) {
  if (!sender) return;
  const NSInteger tag = sender->tag();
  const int32_t row = static_cast<int32_t>(sender->selectedRow());
  sendParameter(this, tag, static_cast<Float32>(row), editor_failures::kMatrixChanged);
  // The matrices carry the four indexed parameters' tags.
  if (tag >= kParam_DotSize && tag <= kParam_RefreshDisplay)
    mirrorParameter(static_cast<AudioUnitParameterID>(tag), row, NO);
}

void KantorixCocoaUIView::iaCheckboxChanged(NSButton* sender) {
  if (!sender) return;
  const NSInteger tag = sender->tag();
  const auto state = static_cast<int8_t>(sender->state() & 0xFF);
  sendParameter(this, tag, static_cast<Float32>(state), editor_failures::kCheckboxChanged);
  if (tag == kParam_SoundBack) mirrorParameter(kParam_SoundBack, state, NO);
}

void KantorixCocoaUIView::iaSliderChanged(NSSlider* sender) {
  if (!sender) return;
  const NSInteger tag = sender->tag();
  const int v = sender->intValue();
  sendParameter(this, tag, static_cast<Float32>(v), editor_failures::kSliderChanged);
  // The sliders carry the delay's, the threshold's and the reference pitch's tags.
  if (tag >= kParam_SoundBackDelay && tag <= kParam_ReferencePitch)
    mirrorParameter(static_cast<AudioUnitParameterID>(tag), v, NO);
}

void KantorixCocoaUIView::iaOctaveChanged(NSPopUpButton* sender) {
  if (!sender) return;
  const int32_t octave = kHighestOctave - static_cast<int32_t>(sender->indexOfSelectedItem());
  mOctave = octave;  // written before the parameter is sent, even when sending fails
  sendParameter(this, kParam_Octave, static_cast<Float32>(octave), editor_failures::kOctaveChanged);
}

void KantorixCocoaUIView::iaDefaultButton(const id& sender) {
  // The unit's defaults, from its parameter table; the octave and the pause state stay as
  // they are.
  auto standard = [](uint32_t id) { return static_cast<int>(KantorixParameterDefault(id)); };
  if (uiDotSizeMatrix) uiDotSizeMatrix->selectCellAtRow(standard(kParam_DotSize), 0);
  if (uiTraceSpeedMatrix) uiTraceSpeedMatrix->selectCellAtRow(standard(kParam_TraceSpeed), 0);
  if (uiPitchSmoothingMatrix) uiPitchSmoothingMatrix->selectCellAtRow(standard(kParam_PitchSmoothing), 0);
  if (uiRefreshDisplayMatrix) uiRefreshDisplayMatrix->selectCellAtRow(standard(kParam_RefreshDisplay), 0);
  if (uiSoundBackCheckbox) uiSoundBackCheckbox->setState(standard(kParam_SoundBack));
  if (uiSoundBackDelaySlider) uiSoundBackDelaySlider->setIntValue(standard(kParam_SoundBackDelay));
  if (uiSoundBackThresholdSlider)
    uiSoundBackThresholdSlider->setIntValue(standard(kParam_SoundBackThreshold));
  if (uiReferencePitchSlider) uiReferencePitchSlider->setIntValue(standard(kParam_ReferencePitch));
  // Sent in the order of kKantorixDefaultedParameters.
  iaMatrixChanged(uiDotSizeMatrix);
  iaMatrixChanged(uiTraceSpeedMatrix);
  iaMatrixChanged(uiPitchSmoothingMatrix);
  iaMatrixChanged(uiRefreshDisplayMatrix);
  iaCheckboxChanged(uiSoundBackCheckbox);
  iaSliderChanged(uiSoundBackDelaySlider);
  iaSliderChanged(uiSoundBackThresholdSlider);
  iaSliderChanged(uiReferencePitchSlider);
}

void KantorixCocoaUIView::iaPauseButton(const id& sender) {
  // Every change of the button's state comes with one call, so mPause follows it.
  if (mNeedsClear && mPause && uiKantorixGraph) uiKantorixGraph->clear();
  mPause = !mPause;
  mAnalysisFilter.reset();  // paused blocks are not filtered: resume from silence
}

void KantorixCocoaUIView::iaNoteButton(NSButton* sender) {
  if (!sender) return;
  int32_t note = static_cast<int32_t>(sender->tag());
  const NSEvent* event = NSApp->currentEvent();
  const NSUInteger flags = event ? event->modifierFlags() : 0;
  if (flags & NSShiftKeyMask)
    note += 12;
  else if (flags & NSControlKeyMask)
    note -= 12;
  play(note);
}

void KantorixCocoaUIView::iaSaveButton(const id& sender) {
  auto panel = NSSavePanel::savePanel();
  panel->setRequiredFileType("kxf");
  panel->setCanSelectHiddenExtension(YES);
  if (panel->runModal() != NSFileHandlingPanelOKButton) return;
  const BOOL hideExtension = panel->isExtensionHidden();
  const std::string path = panel->filename();
  std::shared_ptr<NSData> bytes = uiKantorixGraph ? uiKantorixGraph->data() : nullptr;
  if (!bytes || !bytes->writeToFile(path, YES)) {
    reportSaveProblem(path, "The pitch trace could not be saved.", "the file could not be written");
    return;
  }
  auto attributes =
      NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(hideExtension), NSFileExtensionHidden);
  // Where files carry no such attribute (a file system without extended attributes) a file
  // shows its extension anyway: only a request to hide it can have failed.
  if (!NSFileManager::defaultManager()->changeFileAttributes(attributes, path) && hideExtension)
    reportSaveProblem(path, "The pitch trace was saved, but its extension could not be hidden.",
                      "the file was written; the hidden-extension setting could not be stored");
}

void KantorixCocoaUIView::iaClearButton(const id& sender) {
  if (uiKantorixGraph) uiKantorixGraph->clear();
}
