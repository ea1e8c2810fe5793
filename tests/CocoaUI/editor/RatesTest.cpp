// The whole road at the usual sample rates: tap blocks of rate/22 frames, handed over from
// the pool, detected and shown as the same notes at 44.1, 48 and 96 kHz.
#include "EditorRig.h"

#include "KXAU_TunerMeter.h"
#include "TapBlockPool.h"

#include <AppKit/NSTextField.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// What a host does when its session changes rate: the unit uninitialized, the new rate on both
// scopes, initialized again.
bool initializeAgainAt(EditorRig& rig, Float64 rate) {
  const AudioStreamBasicDescription format = auhost::makeFormat({rate, 1, false});
  bool ok = AudioUnitUninitialize(rig.unit()) == noErr;
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
    ok = ok && AudioUnitSetProperty(rig.unit(), kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                    sizeof format) == noErr;
  return ok && AudioUnitInitialize(rig.unit()) == noErr;
}

TEST(EditorAtEachRate, RenderedTonesShowTheirNotes) {
  const struct {
    const char* name;
    double frequency;
    const char* letter;
    const char* ideal;
    int cents;
  } tones[] = {
      {"440 Hz", 440.0, "A", "440.0", 0},
      {"445 Hz", 445.0, "A", "440.0", 19},
      {"261.63 Hz", 261.6256, "C", "261.6", 0},
  };
  for (Float64 rate : {44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
    EditorRig rig(true, "", rate);
    KantorixCocoaUIView* view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mOctave == 4; }));
    ASSERT_NE(view->tapBlockPool(), nullptr);
    EXPECT_GE(view->tapBlockPool()->capacityFrames(), rig.tapFrames());
    for (const auto& tone : tones) {
      rig.renderBlocks(20, {tone.frequency, 0.5});
      EXPECT_EQ(textOf(view->uiNoteText), tone.letter) << tone.name;
      EXPECT_EQ(textOf(view->uiIdealFrequencyText), tone.ideal) << tone.name;
      EXPECT_NEAR(std::stod(textOf(view->uiActualFrequencyText)), tone.frequency, 0.5) << tone.name;
      EXPECT_NEAR(view->uiTunerMeter->tune, tone.cents + 50, 1) << tone.name;
    }
    EXPECT_EQ(view->tapBlockPool()->dropped(), 0u);
  }
}

// A host initializes the unit again at 384 kHz while the editor is open: its tap blocks are
// longer than those the editor made at 44.1 kHz, and the editor makes longer ones rather than
// dropping every block from then on.
TEST(EditorAtEachRate, AHigherRateSetWhileTheEditorIsOpenIsAnalysed) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(initializeAgainAt(rig, 384000));
  // The rig makes its samples for 44.1 kHz: 50 Hz there is 435.4 Hz at 384 kHz. A 384 kHz
  // tap block spans about nine of the rig's.
  const double shown = 50.0 * 384000 / EditorRig::kSampleRate;
  ASSERT_TRUE(rig.pumpUntil([&] {
    rig.renderBlocks(9, {50.0, 0.5});
    return textOf(view->uiActualFrequencyText) != "---";
  })) << "no 384 kHz block was analysed";
  rig.renderBlocks(9 * 20, {50.0, 0.5});
  EXPECT_NEAR(std::stod(textOf(view->uiActualFrequencyText)), shown, 0.5);
  EXPECT_GE(view->tapBlockPool()->capacityFrames(), KantorixTapLength(384000));
}

// At a rate whose float rounds to a longer tap block than the rate itself (262151.99 Hz:
// 11916 frames against 11915), the longer blocks are made once, not at every look.
TEST(EditorAtEachRate, LongerBlocksForANewRateAreMadeOnce) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(initializeAgainAt(rig, 262151.99));
  view->checkStream();
  const TapBlockPool* refitted = view->tapBlockPool();
  EXPECT_GE(refitted->capacityFrames(), KantorixTapLength(262151.99));
  view->checkStream();
  EXPECT_EQ(view->tapBlockPool(), refitted);
}

}  // namespace
