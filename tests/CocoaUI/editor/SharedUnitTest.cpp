// Two editors of one unit, and values the unit holds that no control can show: what is
// written back, who receives the tap stream, and what a saved state out of range shows.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AudioToolbox/AudioUnitUtilities.h>
#include <CoreFoundation/CFHelpers.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Every value the listener facility announces for one parameter of the unit.
struct ParameterWrites {
  ParameterWrites(AudioUnit unit, AudioUnitParameterID id) : parameter{unit, id, kAudioUnitScope_Global, 0} {
    EXPECT_EQ(AUListenerCreate(&ParameterWrites::heard, this, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                               0.0f, &listener),
              noErr);
    EXPECT_EQ(AUListenerAddParameter(listener, this, &parameter), noErr);
  }
  ~ParameterWrites() {
    AUListenerRemoveParameter(listener, this, &parameter);
    AUListenerDispose(listener);
  }
  static void heard(void* self, void*, const AudioUnitParameter*, AudioUnitParameterValue value) {
    static_cast<ParameterWrites*>(self)->values.push_back(value);
  }
  AudioUnitParameter parameter;
  AUParameterListenerRef listener = nullptr;
  std::vector<Float32> values;
};

TEST(EditorsOfOneUnit, AReferencePitchBetweenWholeHertzIsWrittenBackOnceNotBackAndForth) {
  EditorRig rig;
  KantorixCocoaUIView* first = rig.openEditor();
  KantorixCocoaUIView* second = rig.openEditor();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(rig.pumpUntil([&] { return first->mReferencePitch == 440 && second->mReferencePitch == 440; }));
  rig.pumpFor(0.2);  // the opening's own notifications are over
  ParameterWrites writes(rig.unit(), kParam_ReferencePitch);
  rig.setParameterFromHost(kParam_ReferencePitch, 440.7f);
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.parameterValue(kParam_ReferencePitch) == 440.0f; }));
  // Each editor writes the whole number back at most once; a ping-pong writes about sixty
  // times a second. Waiting longer only makes a ping-pong surer to show.
  rig.pumpFor(0.5);
  EXPECT_LE(writes.values.size(), 3u) << "the host's write and one write-back from each editor at most";
  EXPECT_EQ(first->mReferencePitch, 440);
  EXPECT_EQ(textOf(second->uiReferencePitchText), "440Hz");

  // A whole number from outside is shown, not written again.
  writes.values.clear();
  rig.setParameterFromHost(kParam_ReferencePitch, 452.0f);
  ASSERT_TRUE(rig.pumpUntil([&] { return first->mReferencePitch == 452 && second->mReferencePitch == 452; }));
  rig.pumpFor(0.3);
  EXPECT_EQ(writes.values.size(), 1u) << "only the host's own write";
  EXPECT_EQ(textOf(first->uiReferencePitchText), "452Hz");
}

// The later editor takes the stream over; whichever closes, the one still open has it.
TEST(EditorsOfOneUnit, TheEditorStillOpenKeepsTheStream) {
  for (size_t closing : {size_t(0), size_t(1)}) {
    SCOPED_TRACE(closing == 0 ? "the first closes" : "the second closes");
    EditorRig rig;
    KantorixCocoaUIView* first = rig.openEditor();
    KantorixCocoaUIView* second = rig.openEditor();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(rig.callbackUserDataProperty(), static_cast<void*>(second)) << "the later editor takes it over";
    KantorixCocoaUIView* open = closing == 0 ? second : first;
    rig.closeEditor(closing);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.weakEditor(closing).expired(); }));
    EXPECT_NE(rig.callbackProperty(), nullptr);
    EXPECT_EQ(rig.callbackUserDataProperty(), static_cast<void*>(open));
    open->enableNoteButtons(NO);
    rig.renderBlocks(2, {440.0, 0.5});
    EXPECT_TRUE(open->mIsNoteButtonEnabled) << "the open editor receives the blocks";
    EXPECT_EQ(textOf(open->uiNoteText), "A");

    rig.closeEditor(1 - closing);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.weakEditor(1 - closing).expired(); }));
    EXPECT_EQ(rig.callbackProperty(), nullptr) << "the last editor to close clears the callback";
    EXPECT_EQ(rig.callbackUserDataProperty(), nullptr);
  }
}

// A callback someone else set after the editor bound is not the editor's to clear.
TEST(EditorsOfOneUnit, TeardownLeavesACallbackItDidNotSet) {
  EditorRig rig;
  ASSERT_NE(rig.openEditor(), nullptr);
  static int other;
  TapCallback foreign = [](void*, const float*, uint32_t) {};
  AudioUnitSetProperty(rig.unit(), kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &foreign,
                       sizeof foreign);
  void* otherData = &other;
  AudioUnitSetProperty(rig.unit(), kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &otherData,
                       sizeof otherData);
  rig.closeEditor();
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.weakEditor().expired(); }));
  EXPECT_EQ(rig.callbackProperty(), reinterpret_cast<void*>(foreign));
  EXPECT_EQ(rig.callbackUserDataProperty(), otherData);
  TapCallback none = nullptr;
  AudioUnitSetProperty(rig.unit(), kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &none, sizeof none);
}

// A saved state from elsewhere with values outside the parameters' ranges: each is shown
// clamped, drives the editor clamped, and goes back to the unit clamped.
TEST(EditorRestoredState, ValuesOutOfRangeAreClampedShownAndWrittenBack) {
  struct Row {
    AudioUnitParameterID id;
    Float32 restored;
    Float32 shown;
  } rows[] = {
      {kParam_DotSize, 7, 2},
      {kParam_TraceSpeed, -3, 0},
      {kParam_PitchSmoothing, 5, 2},
      {kParam_RefreshDisplay, 9, 2},
      {kParam_SoundBack, 3, 1},
      {kParam_SoundBackDelay, 250, 100},
      {kParam_SoundBackThreshold, -1, 0},
      {kParam_ReferencePitch, 470, 460},
      {kParam_Octave, 0, 1},
  };
  EditorRig rig;
  for (const Row& row : rows)
    ASSERT_EQ(AudioUnitSetParameter(rig.unit(), row.id, kAudioUnitScope_Global, 0, row.restored, 0), noErr);
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] {
    for (const Row& row : rows)
      if (rig.parameterValue(row.id) != row.shown) return false;
    return true;
  })) << "the clamped values were not written back";
  EXPECT_EQ(v->uiDotSizeMatrix->selectedRow(), 2);
  EXPECT_EQ(v->uiKantorixGraph->dotSize, 2);
  EXPECT_EQ(v->uiTraceSpeedMatrix->selectedRow(), 0);
  EXPECT_EQ(v->uiKantorixGraph->traceSpeed, 0);
  EXPECT_EQ(v->params.pitchSmoothing, 2);
  EXPECT_EQ(v->uiRefreshDisplayMatrix->selectedRow(), 2);
  EXPECT_EQ(v->uiKantorixGraph->refreshDisplay, 2);
  EXPECT_EQ(v->uiSoundBackCheckbox->state(), 1);
  EXPECT_EQ(v->mSoundBackDelay, 100);
  EXPECT_EQ(v->uiSoundBackDelaySlider->intValue(), 100);
  EXPECT_EQ(v->mSoundBackThreshold, 0);
  EXPECT_EQ(v->mReferencePitch, 460);
  EXPECT_EQ(textOf(v->uiReferencePitchText), "460Hz");
  EXPECT_EQ(v->mOctave, 1);
  EXPECT_EQ(v->uiOctavePopUpButton->indexOfSelectedItem(), 6);
  // The A button plays what the pop-up says: A1 at 460 Hz.
  EXPECT_FLOAT_EQ(v->freqWithNote(9), 57.5f);
}

// A state restored while the editor is open (a host loading a preset): the editor shows
// the restored values and acts on them, not on the ones it had.
TEST(EditorRestoredState, AStateRestoredWhileTheEditorIsOpenIsShown) {
  EditorRig rig;
  KantorixCocoaUIView* v = rig.openEditor();
  ASSERT_NE(v, nullptr);
  CFRef<CFPropertyListRef> saved(rig.copyState());  // the defaults
  ASSERT_TRUE(saved);
  rig.setParameterFromHost(kParam_ReferencePitch, 450);
  rig.setParameterFromHost(kParam_SoundBack, 1);
  rig.setParameterFromHost(kParam_Octave, 6);
  ASSERT_TRUE(rig.pumpUntil([&] { return v->mReferencePitch == 450 && v->mOctave == 6; }));
  ASSERT_EQ(rig.restoreState(saved.get()), noErr);
  EXPECT_TRUE(rig.pumpUntil([&] {
    return v->mReferencePitch == 440 && v->mOctave == int(KantorixParameterDefault(kParam_Octave));
  })) << "the editor still shows "
      << v->mReferencePitch << " Hz, octave " << v->mOctave;
  EXPECT_EQ(textOf(v->uiReferencePitchText), "440Hz");
  EXPECT_EQ(v->uiSoundBackCheckbox->state(), 0);
  EXPECT_EQ(rig.parameterValue(kParam_ReferencePitch), 440.0f) << "the editor wrote an old value back";
}

}  // namespace
