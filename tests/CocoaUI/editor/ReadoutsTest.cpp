// The readouts beside the displays: the cents number, the sound-back sliders' texts, the
// "too quiet" hint, and the lane names beside the trace.
#include "EditorReadouts.h"
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_TunerMeter.h"
#include "KantorixLaneLabels.h"
#include "TraceGeometry.h"

#include <AppKit/KXEventSimulation.h>
#include <AppKit/KXOffscreen.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSData.h>
#include <gtest/gtest.h>

#include "CommaDecimalLocale.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace kantorix::readouts;

TEST(ReadoutTexts, CentsDelayAndThreshold) {
  const struct {
    int cents;
    const char* text;
  } cents[] = {{-19, "\u221219 \u00A2"},
               {3, "+3 \u00A2"},
               {0, "0 \u00A2"},
               {-50, "\u221250 \u00A2"},
               {49, "+49 \u00A2"}};
  for (const auto& c : cents) EXPECT_EQ(CentsText(c.cents), c.text) << c.cents;
  const struct {
    int blocks;
    const char* text;
  } delays[] = {{10, "10 blocks \u00B7 0.45 s"},
                {0, "0 blocks \u00B7 0.00 s"},
                {1, "1 block \u00B7 0.05 s"},
                {22, "22 blocks \u00B7 1.00 s"},
                {100, "100 blocks \u00B7 4.55 s"}};
  for (const auto& d : delays) EXPECT_EQ(SoundBackDelayText(d.blocks), d.text) << d.blocks;
  EXPECT_EQ(SoundBackThresholdText(5), "5 \u00A2");
}

// Inside a GTK or Qt plug-in host the user's locale is set; a decimal comma would make the
// delay "0,45 s" beside the frequencies' "261.6".
TEST(ReadoutTexts, DelayUsesAPointInACommaLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(locale);
  EXPECT_EQ(SoundBackDelayText(10), "10 blocks \u00B7 0.45 s") << locale.name();
}

// A sequence of blocks, each (peak, passed the gate), and after which block the hint shows.
TEST(QuietInputWatchTest, ThreeSecondsOfQuietBlocksInARow) {
  struct Step {
    int count;
    float peak;
    bool passed;
    bool hintAfter;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"65 quiet blocks are not yet 3 s", {{65, 0.02f, false, false}}},
      {"the 66th quiet block shows it", {{65, 0.02f, false, false}, {1, 0.02f, false, true}}},
      {"one block through the gate takes it away", {{70, 0.02f, false, true}, {1, 0.5f, true, false}}},
      {"a block through the gate starts the count again",
       {{40, 0.02f, false, false},
        {1, 0.5f, true, false},
        {65, 0.02f, false, false},
        {1, 0.02f, false, true}}},
      {"silence is not too quiet", {{100, 0.0f, false, false}}},
      {"silence takes it away", {{66, 0.02f, false, true}, {1, 0.0005f, false, false}}},
      {"NaN counts as silence", {{66, 0.02f, false, true}, {1, NAN, false, false}}},
  };
  for (const auto& c : cases) {
    QuietInputWatch watch;
    int block = 0;
    for (const Step& s : c.steps) {
      bool shown = false;
      for (int i = 0; i < s.count; ++i, ++block) shown = watch.blockArrived(s.peak, s.passed);
      EXPECT_EQ(shown, s.hintAfter) << c.name << ", after block " << block;
    }
  }
}

class EditorReadouts : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440 && view->mSoundBackDelay == 10; }));
    ASSERT_NE(view->uiCentsText, nullptr);
    ASSERT_NE(view->uiSoundBackDelayText, nullptr);
    ASSERT_NE(view->uiSoundBackThresholdText, nullptr);
    ASSERT_NE(view->uiQuietHintText, nullptr);
  }
  // One tap block of a sine at `frequency` with peak `amplitude`, straight to the pipeline.
  void deliverBlock(double frequency, double amplitude) {
    std::vector<float> samples(EditorRig::kTapFrames);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] =
          float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / EditorRig::kSampleRate));
    view->kantorixCallback(NSData::dataWithBytes(samples.data(), samples.size() * sizeof(float)));
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
};

uint32_t argbOf(const std::shared_ptr<NSColor>& colour) {
  if (!colour) return 0;
  auto byte = [](CGFloat v) { return uint32_t(std::lround(v * 255)); };
  return 0xFF000000u | byte(colour->redComponent()) << 16 | byte(colour->greenComponent()) << 8 |
         byte(colour->blueComponent());
}

TEST_F(EditorReadouts, CentsFollowTheTuningMeter) {
  EXPECT_EQ(textOf(view->uiCentsText), kNoCents) << "at rest";
  const uint32_t normal = argbOf(view->uiCentsText->textColor());
  const struct {
    double cents;
    const char* text;
    bool green;
  } cases[] = {{-19, "\u221219 \u00A2", false},
               {1, "+1 \u00A2", true},
               {0, "0 \u00A2", true},
               {3, "+3 \u00A2", false}};
  for (const auto& c : cases) {
    // Half a cent further out: the encoding truncates towards zero.
    const double sung = c.cents + (c.cents < 0 ? -0.5 : c.cents > 0 ? 0.5 : 0);
    view->setFrequency(float(440.0 * std::pow(2.0, sung / 1200.0)));
    EXPECT_EQ(textOf(view->uiCentsText), c.text) << c.cents;
    EXPECT_EQ(view->uiTunerMeter->inTune, c.green) << c.cents;
    EXPECT_EQ(argbOf(view->uiCentsText->textColor()), c.green ? 0xFF009600u : normal) << c.cents;
  }
  // A sung block through the whole pipeline.
  rig.renderBlocks(6, {440.0 * std::pow(2.0, -30 / 1200.0), 0.5});
  EXPECT_EQ(textOf(view->uiCentsText), "\u221230 \u00A2");
  // The stream stopping puts it back at rest.
  EXPECT_TRUE(rig.pumpUntil([&] { return !view->mIsNoteButtonEnabled; }));
  EXPECT_EQ(textOf(view->uiCentsText), kNoCents);
  EXPECT_EQ(argbOf(view->uiCentsText->textColor()), normal);
}

TEST_F(EditorReadouts, SliderTextsFollowDragsAndTheHost) {
  EXPECT_EQ(textOf(view->uiSoundBackDelayText), "10 blocks \u00B7 0.45 s");
  EXPECT_EQ(textOf(view->uiSoundBackThresholdText), "5 \u00A2");
  // A drag from the knob to the far left, each step's value shown as it is sent.
  NSSlider* delay = view->uiSoundBackDelaySlider;
  const NSRect knob = delay->knobRect();
  const NSPoint from = NSMakePoint(knob.origin.x + knob.size.width / 2, knob.origin.y + knob.size.height / 2);
  KXSimulateDrag(delay, from, NSMakePoint(-50, from.y));
  EXPECT_EQ(delay->intValue(), 0);
  EXPECT_EQ(rig.parameterValue(kParam_SoundBackDelay), 0.0f);
  EXPECT_EQ(textOf(view->uiSoundBackDelayText), "0 blocks \u00B7 0.00 s");
  view->uiSoundBackThresholdSlider->kxUserSetValue(17);
  EXPECT_EQ(textOf(view->uiSoundBackThresholdText), "17 \u00A2");
  // Automation from the host reaches the texts through the listener.
  rig.setParameterFromHost(kParam_SoundBackDelay, 30.0f);
  rig.setParameterFromHost(kParam_SoundBackThreshold, 40.0f);
  EXPECT_TRUE(rig.pumpUntil([&] { return view->mSoundBackDelay == 30 && view->mSoundBackThreshold == 40; }));
  EXPECT_EQ(textOf(view->uiSoundBackDelayText), "30 blocks \u00B7 1.36 s");
  EXPECT_EQ(textOf(view->uiSoundBackThresholdText), "40 \u00A2");
  // And the defaults.
  view->iaDefaultButton(nil);
  EXPECT_EQ(textOf(view->uiSoundBackDelayText), "10 blocks \u00B7 0.45 s");
  EXPECT_EQ(textOf(view->uiSoundBackThresholdText), "5 \u00A2");
}

TEST_F(EditorReadouts, QuietHintComesAfterThreeSecondsAndGoesWithTheFirstLoudBlock) {
  EXPECT_TRUE(view->uiQuietHintText->isHidden());
  EXPECT_EQ(textOf(view->uiQuietHintText), kQuietHint);
  // Peak 0.03: above silence, below the detection gate (0.0488).
  for (int block = 1; block <= 65; ++block) {
    deliverBlock(220, 0.03);
    ASSERT_TRUE(view->uiQuietHintText->isHidden()) << "block " << block;
  }
  deliverBlock(220, 0.03);
  EXPECT_FALSE(view->uiQuietHintText->isHidden()) << "block 66";
  deliverBlock(220, 0.03);
  EXPECT_FALSE(view->uiQuietHintText->isHidden()) << "block 67";
  deliverBlock(220, 0.3);
  EXPECT_TRUE(view->uiQuietHintText->isHidden()) << "the loud block";
  // Paused, the level still counts.
  view->uiPauseButton->performClick(nil);
  ASSERT_TRUE(view->mPause);
  for (int block = 1; block <= 66; ++block) deliverBlock(220, 0.03);
  EXPECT_FALSE(view->uiQuietHintText->isHidden()) << "paused";
}

TEST_F(EditorReadouts, QuietHintFromRenderedAudioAndGoneWhenTheStreamStops) {
  rig.renderBlocks(120, {220, 0.03});
  EXPECT_FALSE(view->uiQuietHintText->isHidden());
  EXPECT_TRUE(rig.pumpUntil([&] { return !view->mIsNoteButtonEnabled; }));
  EXPECT_TRUE(view->uiQuietHintText->isHidden());
}

// Rows of the editor's picture where the strip has ink, grouped into runs.
struct InkRun {
  int top, bottom;  // inclusive rows
  double centre() const { return (top + bottom) / 2.0; }
};

// `area`: x and width in pixels, rows [top, bottom).
std::vector<InkRun> inkRuns(const KXPixels& pixels, NSRect columns, int top, int bottom) {
  std::vector<InkRun> runs;
  for (int y = top; y < bottom; ++y) {
    bool ink = false;
    for (int x = int(columns.origin.x); x < int(NSMaxX(columns)) && !ink; ++x) {
      const uint32_t p = pixels.at(x, y);
      // Premultiplied: the view alone has no background, so transparent is not ink.
      const int a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      ink = a > 100 && (r + g + b) * 255 < 3 * 200 * a;
    }
    if (!ink) continue;
    if (!runs.empty() && runs.back().bottom == y - 1)
      runs.back().bottom = y;
    else
      runs.push_back({y, y});
  }
  return runs;
}

TEST_F(EditorReadouts, LaneNamesSitOnTheirLinesAndStayWhileTheTraceScrolls) {
  // The class lives in the bundle, which exports no type information: told by name.
  NSView* strip = nullptr;
  for (const auto& s : view->subviews())
    if (std::string(s->className()) == KantorixLaneLabels::kClassName) strip = s.get();
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(static_cast<KantorixLaneLabels*>(strip)->graph, view->uiKantorixGraph);
  const KXPixels before = KXRenderView(view);
  const CGFloat height = view->frame().size.height;
  const NSRect inView = strip->convertRectToView(strip->bounds(), view);
  const std::vector<InkRun> runs =
      inkRuns(before, inView, int(height - NSMaxY(inView)), int(height - inView.origin.y));
  ASSERT_EQ(runs.size(), 12u) << "one name per lane";
  KXAU_KantorixGraph* graph = view->uiKantorixGraph;
  for (int k = 0; k < 12; ++k) {
    // The dotted line's row in the picture (rows counted from the top).
    const double lineY = kantorix::trace::gridLineY(graph->bounds().size.height, k);
    const NSPoint p = graph->convertPointToView(NSMakePoint(0, lineY), view);
    const double row = height - p.y - 0.5;
    const InkRun& name = runs[11 - k];  // B is the top run
    EXPECT_NEAR(name.centre(), row, 1.5) << "pitch class " << k << ": name at rows " << name.top << "..."
                                         << name.bottom << ", line at row " << row;
  }
  // A long trace in scroll mode scrolls the graph; the names stay where they were.
  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(0);
  for (int i = 0; i < 400; ++i) graph->setNote(57 + (i / 20) % 5, 0, YES);
  ASSERT_GT(graph->frame().size.width, graph->visibleRect().size.width);
  const KXPixels after = KXRenderView(view);
  for (int y = 0; y < before.height; ++y)
    for (int x = int(inView.origin.x); x < int(NSMaxX(inView)); ++x)
      ASSERT_EQ(after.at(x, y), before.at(x, y))
          << "strip pixel " << x << "," << y << " moved with the trace";
}

}  // namespace
