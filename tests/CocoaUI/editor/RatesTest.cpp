// The whole road at the usual sample rates: tap blocks of rate/22 frames, handed over from
// the pool, detected and shown as the same notes at 44.1, 48 and 96 kHz.
#include "EditorRig.h"

#include "KXAU_TunerMeter.h"
#include "TapBlockPool.h"

#include <AppKit/NSTextField.h>
#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
