// The "Filter noise" choice in the editor: off, the detector sees exactly what it saw
// before the filter existed; on, a filtered copy whose state runs from block to block and
// starts again when the stream stops; the check box next to the smoothing, remembered for
// the user in the XDG config folder.
#include "EditorRig.h"

#include "BandLimitFilter.h"
#include "KantorixEditorDefaults.h"
#include "PitchDetector.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSMatrix.h>
#include <Foundation/NSUserDefaults.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

namespace {

using kantorix::analysis::BandLimitFilter;

// A block is analysed only when its peak is strictly above this; a peak equal to it counts as
// silence. The value is 25/512, exact in binary, so no rounding blurs the border. In the table,
// the 0.04 sine falls below it and the 0.1 sines lie above.
constexpr float kGate = 0.048828125f;

// A table of tap blocks, 44.1 kHz: what a singer, a room and a bad cable give.
std::vector<std::vector<float>> blockTable() {
  const size_t n = EditorRig::kTapFrames;
  const double rate = EditorRig::kSampleRate;
  // The fixed seed gives the same noise in every run. The blocks share one generator, so inserting
  // or moving a noisy block changes the noise of those after it.
  std::mt19937 random(3);
  std::normal_distribution<double> gauss(0, 1);
  std::vector<std::vector<float>> table;
  // Fills one block by calling `sample` with the time in seconds, which starts at 0 for each
  // block. A tone that should run on across blocks has to add its own offset, as the 220 Hz and
  // 880 Hz ones do with k * n / rate.
  auto make = [&](auto sample) {
    std::vector<float> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<float>(sample(static_cast<double>(i) / rate));
    table.push_back(b);
  };
  for (int k = 0; k < 3; ++k)
    make([&](double t) { return 0.8 * std::sin(2 * M_PI * 220 * (t + k * n / rate)); });
  for (int k = 0; k < 3; ++k)  // a vowel-like tone: weak fundamental, strong 3rd to 6th harmonics, hiss
    make([&](double t) {
      // The strong harmonics lie at 441 to 882 Hz, with amplitude 0.5 against 0.1 for the 147 Hz
      // fundamental, so the strongest partial is not the pitch.
      double s = 0;
      for (int h = 1; h <= 12; ++h)
        s += (h == 1 ? 0.1 : h >= 3 && h <= 6 ? 0.5 : 0.15) * std::sin(2 * M_PI * 147 * h * t);
      return 0.3 * s + 0.05 * gauss(random);
    });
  make([&](double) { return 0.3 * gauss(random); });                                        // noise alone
  make([&](double t) { return 0.04 * std::sin(2 * M_PI * 440 * t); });                      // below the gate
  make([&](double t) { return std::clamp(3 * std::sin(2 * M_PI * 330 * t), -1.0, 1.0); });  // clipped
  for (int k = 0; k < 3; ++k)
    make([&](double t) { return 0.1 * std::sin(2 * M_PI * 880 * (t + k * n / rate)); });
  return table;
}

// An empty block has peak 0 and so does not pass the gate.
float peakOf(const std::vector<float>& b) {
  float peak = 0;
  for (float x : b) peak = std::max(peak, std::fabs(x));
  return peak;
}

// The editor's path written out: the unfiltered peak gates and divides; `filter` (when
// given) filters the copy first, every block.
class ReferencePath {
 public:
  // The smoothing must equal the view's, and the object must see the same blocks in the same
  // order: the parameters, and the filter if there is one, live on from call to call.
  explicit ReferencePath(bool filtered, int32_t smoothing) {
    params_.pitchSmoothing = smoothing;
    if (filtered) {
      filter_.emplace();
      filter_->design(EditorRig::kSampleRate);
    }
  }
  ~ReferencePath() { ReleasePitchDetectionState(&params_); }
  // Takes the block by value, because filtering and scaling overwrite it and the caller's table is
  // used again. Returns 0 for a block that is gated out or not accepted.
  float detect(std::vector<float> block) {
    const float peak = peakOf(block);
    // Runs ahead of the gate, so quiet blocks also move the filter's state on. Skipping them would
    // give the next loud block a different start.
    if (filter_) filter_->process(block.data(), block.size());
    if (!(peak > kGate)) return 0;
    for (float& x : block) x /= peak;
    params_.sampleRate = static_cast<float>(EditorRig::kSampleRate);
    // Points into the local copy, so it is valid only for the call below and is set anew each
    // time.
    params_.buffer = block.data();
    params_.bufferLength = static_cast<int32_t>(block.size());
    float f = 0;
    return LBL094167(&params_, &f) == 1 ? f : 0;
  }
  void restartFilter() {
    if (filter_) filter_->reset();
  }

 private:
  PitchDetectionParams params_{};
  std::optional<BandLimitFilter> filter_;
};

// Results are compared bit for bit: the paths must do the same arithmetic, not merely come close.
// Unlike ==, this also tells 0 from -0.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Gives each test an empty config folder of its own, so a filter choice stored by one test or by
// the user cannot reach another. The rig is built before SetUp runs, but editors open only through
// open(), after the folder is in place.
class EditorFilterNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(KANTORIX_BINARY_DIR) + "/tmp";
    // The result is ignored because the folder may exist already; if it cannot be made, mkdtemp
    // below fails the test.
    mkdir(pattern.c_str(), 0755);
    pattern += "/kx-filter-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config = pattern;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Comes after setenv, so that the defaults are next looked up in the new folder and not taken
    // from an instance created earlier.
    NSUserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    NSUserDefaults::resetStandardUserDefaults();
    [[maybe_unused]] int rc = std::system(("rm -rf '" + config + "'").c_str());
  }
  KantorixCocoaUIView* open() {
    KantorixCocoaUIView* view = rig.openEditor();
    EXPECT_NE(view, nullptr);
    if (view) {
      EXPECT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
    }
    return view;
  }
  // One tap block through the view's own steps: peak, rate, detection.
  static float feed(KantorixCocoaUIView* view, const std::vector<float>& block) {
    // The peak is taken from the unfiltered block and stored before detection, the same order as
    // in ReferencePath.
    view->mPeak = view->peakWithData(NSData::dataWithBytes(block.data(), block.size() * sizeof(float)));
    view->params.sampleRate = view->sampleRate();
    return view->detectPitch(NSData::dataWithBytes(block.data(), block.size() * sizeof(float)));
  }
  std::string config;
  EditorRig rig;
};

TEST_F(EditorFilterNoise, OffTheDetectorSeesTheUnfilteredPath) {
  KantorixCocoaUIView* view = open();
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(view->mFilterNoise) << "the filter is opt-in";
  // Built after the editor has its values, so that it copies the smoothing in force.
  ReferencePath reference(false, view->params.pitchSmoothing);
  const auto table = blockTable();
  int found = 0;
  // The second round feeds the same 12 blocks to both paths with the state the first one left,
  // which would show a difference in what they carry over.
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < table.size(); ++i) {
      const float shown = feed(view, table[i]);
      const float expected = reference.detect(table[i]);
      ASSERT_EQ(bitsOf(shown), bitsOf(expected)) << "block " << i << ", round " << round;
      found += shown != 0;
    }
  EXPECT_GT(found, 6) << "the table must exercise accepted blocks too";
}

TEST_F(EditorFilterNoise, OnTheFilterRunsAcrossBlocksAndRestartsWithTheStream) {
  KantorixCocoaUIView* view = open();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->uiFilterNoiseCheckbox, nullptr);
  // Switched on before any block is fed, so the view's filter and the reference's both start from
  // silence.
  view->uiFilterNoiseCheckbox->performClick(nil);
  ASSERT_TRUE(view->mFilterNoise);
  ReferencePath reference(true, view->params.pitchSmoothing);
  ReferencePath unfiltered(false, view->params.pitchSmoothing);
  const auto table = blockTable();
  int differs = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const float shown = feed(view, table[i]);
    // detect() advances its path, so it is called once per block on each of the two; a second call
    // for a message would put them out of step.
    ASSERT_EQ(bitsOf(shown), bitsOf(reference.detect(table[i]))) << "block " << i;
    differs += bitsOf(shown) != bitsOf(unfiltered.detect(table[i]));
  }
  EXPECT_GT(differs, 0) << "the filter changed nothing";

  // The watchdog finds the stream gone: the next block starts from silence.
  view->mStreamCount = 0;
  view->mIsNoteButtonEnabled = YES;
  view->checkStream();
  // Only the filter starts again. The reference keeps its detection state, and the match below
  // requires the same of the view.
  reference.restartFilter();
  for (size_t i = 0; i < 4; ++i)
    ASSERT_EQ(bitsOf(feed(view, table[i])), bitsOf(reference.detect(table[i])))
        << "after the stream stopped, block " << i;
}

TEST_F(EditorFilterNoise, TheCheckBoxSitsWithTheSmoothingAndIsRemembered) {
  KantorixCocoaUIView* view = open();
  ASSERT_NE(view, nullptr);
  NSButton* box = view->uiFilterNoiseCheckbox;
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title(), "Filter noise");
  ASSERT_NE(box->toolTip(), nil);
  EXPECT_NE(box->toolTip()->str().find("not changed"), std::string::npos) << box->toolTip()->str();
  ASSERT_NE(view->uiPitchSmoothingMatrix, nullptr);
  EXPECT_EQ(box->superview(), view->uiPitchSmoothingMatrix->superview());
  EXPECT_EQ(box->state(), 0);

  box->performClick(nil);
  EXPECT_TRUE(view->mFilterNoise);
  // Read straight after the click, so the choice must already be on disk by then and not wait for
  // a later save.
  std::ifstream in(config + "/kantorix/defaults.plist");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(std::string("<key>") + kKantorixDefaultFilterNoise + "</key>\n\t<true/>"),
            std::string::npos)
      << text.str();

  // The next editor, in this process or the next, starts with the filter on.
  NSUserDefaults::resetStandardUserDefaults();
  // The first editor is still open. With the shared defaults dropped, this one has to get its
  // setting from the stored file.
  KantorixCocoaUIView* next = open();
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->mFilterNoise);
  EXPECT_EQ(next->uiFilterNoiseCheckbox->state(), 1);

  next->uiFilterNoiseCheckbox->performClick(nil);
  EXPECT_FALSE(next->mFilterNoise);
  // boolForKey also gives false for a missing key, so this accepts either a stored false or a
  // removed entry.
  EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->boolForKey(kKantorixDefaultFilterNoise));
}

TEST_F(EditorFilterNoise, TheUnitKeepsItsNineParameters) {
  KantorixCocoaUIView* view = open();
  ASSERT_NE(view, nullptr);
  view->uiFilterNoiseCheckbox->performClick(nil);
  UInt32 size = 0;
  Boolean writable = false;
  ASSERT_EQ(AudioUnitGetPropertyInfo(rig.unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                     &size, &writable),
            noErr);
  // The list's size in bytes tells the count: nine IDs of 4 bytes make 36. The filter choice
  // belongs to the editor, so turning it on must not add a parameter the host would see.
  EXPECT_EQ(size, 9 * sizeof(AudioUnitParameterID));
}

}  // namespace
