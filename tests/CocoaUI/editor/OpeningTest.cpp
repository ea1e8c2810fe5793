// Opening the editor through the unit's Cocoa view property: the factory, the nib, the
// resting state, and the mirrors that the parameter listener fills.
#include "EditorRig.h"
#include "KantorixContract.h"

#include <CoreAudioKit/AUCocoaUIView.h>
#include "KXAU_KantorixGraph.h"
#include "KXAU_LevelMeter.h"
#include "KXAU_NoteView.h"
#include "KXAU_TunerMeter.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSLog.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Opens the editor on a real unit and compares its outlets, controls and mirrored fields with the
// unit's parameters. Control tags double as parameter IDs, which ties the views to the parameter
// table. Values from the unit arrive through the run loop, so tests that depend on them pump until
// a condition holds before checking the rest. The last test works on a copy of the component with
// its nib removed and expects no view.
TEST(EditorOpening, FactoryDescribesItselfAndIgnoresTheRequestedSize) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  id factory = NSClassRegistry::create("KantorixCocoaUI");
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->description(), "Kantorix Cocoa UI");
  EXPECT_EQ(dynamic_cast<AUCocoaUIBase*>(factory.get())->interfaceVersion(), 0u);
  // The nib's layout, not the 100 x 100 asked for.
  EXPECT_GT(view->frame().size.width, 400);
  EXPECT_GT(view->frame().size.height, 400);
}

TEST(EditorOpening, EveryOutletIsConnected) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  // Plain void pointers let outlets of different classes share one table, and the loop below
  // reports each missing one by name instead of stopping at the first.
  const std::pair<const char*, const void*> outlets[] = {
      {"uiLevelMeter", v->uiLevelMeter},
      {"uiTunerMeter", v->uiTunerMeter},
      {"uiStatusIndicator", v->uiStatusIndicator},
      {"uiKantorixGraph", v->uiKantorixGraph},
      {"uiPauseButton", v->uiPauseButton},
      {"uiNoteText", v->uiNoteText},
      {"uiAccidentalText", v->uiAccidentalText},
      {"uiOctaveText", v->uiOctaveText},
      {"uiActualFrequencyText", v->uiActualFrequencyText},
      {"uiIdealFrequencyText", v->uiIdealFrequencyText},
      {"uiNoteView", v->uiNoteView},
      {"uiOctavePopUpButton", v->uiOctavePopUpButton},
      {"uiDotSizeMatrix", v->uiDotSizeMatrix},
      {"uiTraceSpeedMatrix", v->uiTraceSpeedMatrix},
      {"uiPitchSmoothingMatrix", v->uiPitchSmoothingMatrix},
      {"uiRefreshDisplayMatrix", v->uiRefreshDisplayMatrix},
      {"uiSoundBackCheckbox", v->uiSoundBackCheckbox},
      {"uiSoundBackDelaySlider", v->uiSoundBackDelaySlider},
      {"uiSoundBackThresholdSlider", v->uiSoundBackThresholdSlider},
      {"uiReferencePitchSlider", v->uiReferencePitchSlider},
      {"uiReferencePitchText", v->uiReferencePitchText},
      {"uiDefaultButton", v->uiDefaultButton}};
  for (const auto& [name, pointer] : outlets) EXPECT_NE(pointer, nullptr) << name;
  for (int pc = 0; pc < 12; ++pc) {
    // The pitch class counts from C = 0 up to B = 11. The null check is an ASSERT because the next
    // line reads through the pointer.
    NSButton* button = v->noteButtonForPitchClass(pc);
    ASSERT_NE(button, nullptr) << "note button " << pc;
    EXPECT_EQ(button->tag(), pc) << "note button " << pc;
  }
  // Tags of the setting controls are their parameter IDs; one matrix row per value.
  EXPECT_EQ(v->uiDotSizeMatrix->tag(), 0);
  EXPECT_EQ(v->uiTraceSpeedMatrix->tag(), 1);
  EXPECT_EQ(v->uiPitchSmoothingMatrix->tag(), 2);
  EXPECT_EQ(v->uiRefreshDisplayMatrix->tag(), 3);
  for (NSMatrix* m :
       {v->uiDotSizeMatrix, v->uiTraceSpeedMatrix, v->uiPitchSmoothingMatrix, v->uiRefreshDisplayMatrix}) {
    EXPECT_EQ(m->numberOfRows(), 3) << "matrix with tag " << m->tag();
    // What other hosts show for the values (the LV2 scale points) is what the editor's rows say.
    const KantorixParameterDescription& p = kKantorixParameterTable[m->tag()];
    // Row numbers are the parameter's values, so the rows and valueLabels must be kept in the same
    // order, starting from 0.
    for (NSInteger row = 0; row < m->numberOfRows(); ++row)
      EXPECT_EQ(m->titleOfRow(row), p.valueLabels[row]) << p.name << " value " << row;
  }
  EXPECT_EQ(v->uiSoundBackCheckbox->tag(), 4);
  EXPECT_EQ(v->uiSoundBackDelaySlider->tag(), 5);
  EXPECT_EQ(v->uiSoundBackThresholdSlider->tag(), 6);
  EXPECT_EQ(v->uiReferencePitchSlider->tag(), 7);
  // The sliders cover the parameters' ranges; the pop-up holds octaves 7 down to 1.
  EXPECT_EQ(v->uiSoundBackDelaySlider->minValue(), 0);
  EXPECT_EQ(v->uiSoundBackDelaySlider->maxValue(), 100);
  EXPECT_EQ(v->uiSoundBackThresholdSlider->minValue(), 0);
  EXPECT_EQ(v->uiSoundBackThresholdSlider->maxValue(), 40);
  EXPECT_EQ(v->uiReferencePitchSlider->minValue(), 420);
  EXPECT_EQ(v->uiReferencePitchSlider->maxValue(), 460);
  EXPECT_EQ(v->uiOctavePopUpButton->numberOfItems(), 7);
  EXPECT_EQ(v->uiPauseButton->buttonType(), NSPushOnPushOffButton);
}

// There is no pumpUntil here, unlike the tests that follow: these are the values found as soon as
// openEditor returns.
TEST(EditorOpening, RestingStateRightAfterOpening) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(textOf(v->uiActualFrequencyText), "---");
  EXPECT_EQ(textOf(v->uiIdealFrequencyText), "---");
  EXPECT_EQ(textOf(v->uiNoteText), "A");
  EXPECT_EQ(textOf(v->uiAccidentalText), " ");
  EXPECT_EQ(textOf(v->uiOctaveText), "4");
  // Pitch class 9 is A, in step with the note text checked above.
  EXPECT_EQ(v->uiNoteView->note, 9);
  EXPECT_EQ(v->uiTunerMeter->tune, 50) << "0 cents is the middle column";
  EXPECT_TRUE(v->uiTunerMeter->inTune);
  EXPECT_EQ(v->uiLevelMeter->level, 0);
  EXPECT_FALSE(v->mPause);
  // No block has been rendered yet. The buttons become usable once blocks arrive from the unit, as
  // the keyboard fixture shows with a single silent one.
  EXPECT_FALSE(v->mIsNoteButtonEnabled);
  for (int pc = 0; pc < 12; ++pc)
    EXPECT_FALSE(v->noteButtonForPitchClass(pc)->isEnabled()) << "note button " << pc;
  // The callback is bound: function and user data (the view).
  EXPECT_NE(rig.callbackProperty(), nullptr);
  EXPECT_EQ(rig.callbackUserDataProperty(), static_cast<void*>(v));
}

TEST(EditorOpening, SynchronisationFillsMirrorsAndControlsWithTheUnitsValues) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  // Waits on two of the mirrors only; the checks below rely on the other parameters having been
  // delivered by then as well.
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mReferencePitch == 440 && v->mOctave == 4; }));
  EXPECT_EQ(v->mDotSize, 1);
  EXPECT_EQ(v->mTraceSpeed, 2);
  EXPECT_EQ(v->params.pitchSmoothing, 0);
  EXPECT_EQ(v->mRefreshDisplay, 0);
  EXPECT_FALSE(v->mSoundBackOnOff);
  EXPECT_EQ(v->mSoundBackDelay, 10);
  EXPECT_EQ(v->mSoundBackThreshold, 5);
  EXPECT_EQ(v->uiDotSizeMatrix->selectedRow(), 1);
  EXPECT_EQ(v->uiTraceSpeedMatrix->selectedRow(), 2);
  // The menu runs from octave 7 down, so the index is 7 minus the octave: octave 4 is item 3.
  EXPECT_EQ(v->uiOctavePopUpButton->indexOfSelectedItem(), 3);
  EXPECT_EQ(v->uiSoundBackDelaySlider->intValue(), 10);
  EXPECT_EQ(v->uiSoundBackThresholdSlider->intValue(), 5);
  EXPECT_EQ(textOf(v->uiReferencePitchText), "440Hz");
}

TEST(EditorBinding, HostChangesReachMirrorsAndControls) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mReferencePitch == 440; }));

  // The new values differ from the opening ones (octave 4, Sound Back off, trace speed 2), so the
  // wait below cannot succeed on old state.
  rig.setParameterFromHost(kParam_ReferencePitch, 440.7f);
  rig.setParameterFromHost(kParam_Octave, 1.0f);
  rig.setParameterFromHost(kParam_SoundBack, 0.5f);
  rig.setParameterFromHost(kParam_TraceSpeed, 0.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mOctave == 1 && v->mSoundBackOnOff && v->mTraceSpeed == 0; }));
  // 440.7 is taken as 440 and written back to the unit as the whole number.
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.parameterValue(kParam_ReferencePitch) == 440.0f; }))
      << rig.parameterValue(kParam_ReferencePitch);
  EXPECT_EQ(v->mReferencePitch, 440);
  EXPECT_EQ(v->uiReferencePitchSlider->intValue(), 440);
  EXPECT_EQ(textOf(v->uiReferencePitchText), "440Hz");
  // 7 - 1 = 6, the last of the seven items.
  EXPECT_EQ(v->uiOctavePopUpButton->indexOfSelectedItem(), 6);
  EXPECT_EQ(v->uiSoundBackCheckbox->state(), 0) << "0.5 is on for the mirror, off for the check box";
  EXPECT_EQ(v->uiTraceSpeedMatrix->selectedRow(), 0);
  // The graph has its own copy of the trace speed, which has to follow the view's mirror.
  EXPECT_EQ(v->uiKantorixGraph->traceSpeed, 0);

  // Goes to the other end of the menu, index 0, and to a pitch that is already whole, so the text
  // shows it unchanged.
  rig.setParameterFromHost(kParam_Octave, 7.0f);
  rig.setParameterFromHost(kParam_ReferencePitch, 452.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mOctave == 7 && v->mReferencePitch == 452; }));
  EXPECT_EQ(v->uiOctavePopUpButton->indexOfSelectedItem(), 0);
  EXPECT_EQ(textOf(v->uiReferencePitchText), "452Hz");
}

TEST(EditorBinding, ParameterIDsAboveEightChangeNothing) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mReferencePitch == 440; }));
  // Parameter IDs run from 0 to 8, so the first entry is the lowest ID past the end; the last is a
  // property's ID, which is no parameter either.
  for (AudioUnitParameterID id : {AudioUnitParameterID(kKantorixNumberOfParameters),
                                  AudioUnitParameterID(kKantorixNumberOfParameters + 1),
                                  AudioUnitParameterID(kKantorixProperty_Callback)}) {
    AudioUnitParameter p{rig.unit(), id, kAudioUnitScope_Global, 0};
    // Calls the listener directly instead of going through the unit, so its effect can be checked
    // at once without pumping. The value 2 differs from the dot size, pitch, octave and delay
    // expected below, so a stray write to one of them would show.
    v->_parameterListener(nullptr, &p, 2.0f);
    EXPECT_EQ(v->mDotSize, 1) << "ID " << id;
    EXPECT_EQ(v->mTraceSpeed, 2) << "ID " << id;
    EXPECT_EQ(v->mReferencePitch, 440) << "ID " << id;
    EXPECT_EQ(v->mOctave, 4) << "ID " << id;
    EXPECT_EQ(v->mSoundBackDelay, 10) << "ID " << id;
  }
}

}  // namespace

namespace {

// A copy of the effect whose editor lacks its nib: the factory logs one line and gives nil.
TEST(EditorOpening, MissingNibGivesNilAndOneLogLine) {
  namespace fs = std::filesystem;
  // The process ID keeps test programs running at the same time out of each other's folder, and
  // remove_all clears what an earlier run with the same ID may have left.
  const fs::path copy = fs::temp_directory_path() / ("kantorix-editor-no-nib-" + std::to_string(::getpid()));
  fs::remove_all(copy);
  fs::create_directories(copy);
  const fs::path component = copy / "KantorixAU.component";
  // Copies the whole component so that the nib is the one thing lacking; the installed plug-in
  // stays untouched for the other tests.
  fs::copy(fs::path(KANTORIX_PLUGIN_DIR) / "KantorixAU.component", component, fs::copy_options::recursive);
  fs::remove(component / "Contents/Resources/KantorixCocoaUI.bundle/Contents/Resources/KantorixUI.nib");
  {
    // The inner block ends the rig's life before the folder its component came from is deleted.
    EditorRig rig(true, component.string());
    std::vector<std::string> logged;
    std::mutex lock;
    // The sink captures the vector and the mutex by reference, so the previous one has to be put
    // back before they go out of scope. The lock allows for messages logged from another thread.
    NSLogSink previous = NSLogSetSink([&](const std::string& message, const std::string&) {
      std::lock_guard<std::mutex> guard(lock);
      logged.push_back(message);
    });
    // Asks for the view alone, since a nil result is what is expected here.
    std::shared_ptr<NSView> view = rig.makeEditorView();
    NSLogSetSink(previous);
    EXPECT_EQ(view, nullptr);
    // Must stop the test when nothing was logged, because back() on an empty vector is undefined.
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Unable to load nib for view.");
    // Other messages may come before it, but this one has to be the last and appear exactly once.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Unable to load nib for view."), 1);
  }
  fs::remove_all(copy);
}

}  // namespace
