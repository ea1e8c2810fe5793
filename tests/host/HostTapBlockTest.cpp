// The summary's tap block count: the unit hands its editor one block per trunc(rate / 22)
// frames rendered since it was reset, a partly filled block at the end never; with --fast
// the editor still handles every block before the host exits.
#include "AudioFiles.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

struct TapCase {
  const char* name;
  double rate;
  uint64_t frames;      // length of the input file
  const char* perCall;  // --frames
  uint64_t block;       // frames in one tap block at that rate
  uint64_t blocks;      // blocks the editor receives
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

// Block lengths worked out by hand: 44100 × 1/22 = 2004.54…, 8000 / 22 = 363.63…, and so on.
const TapCase kTapCases[] = {
    {"at_44100_one_frame_short_of_ten_blocks", 44100, 20039, "512", 2004, 9},
    {"at_44100_exactly_ten_blocks", 44100, 20040, "512", 2004, 10},
    {"at_48000_random_calls", 48000, 48000, "random:3", 2181, 22},
    {"at_48000_single_frame_calls", 48000, 4362, "1", 2181, 2},
    {"at_8000_calls_longer_than_a_block", 8000, 8000, "4096", 363, 22},
    {"at_22050_odd_calls", 22050, 30000, "777", 1002, 29},
    {"at_96000", 96000, 96000, "random:9", 4363, 22},
    {"at_192000_calls_shorter_than_a_block", 192000, 100000, "4096", 8727, 11},
    {"shorter_than_one_block", 48000, 2180, "512", 2181, 0},
};

class HostTapBlocks : public ::testing::TestWithParam<TapCase> {
 protected:
  void SetUp() override {
    dir = makeScratchFolderForTest(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }
  std::string dir;
};

// The number after `key` in the host's output, or -1.
long numberAfter(const std::string& out, const std::string& key) {
  size_t at = out.find(key);
  if (at == std::string::npos || at + key.size() >= out.size() || !std::isdigit(out[at + key.size()]))
    return -1;
  return std::stol(out.substr(at + key.size()));
}

TEST_P(HostTapBlocks, EditorReceivesOneBlockPerBlockOfFramesRendered) {
  const TapCase& c = GetParam();
  AudioClip note = sungNote(220.0, c.rate, 1, static_cast<double>(c.frames) / c.rate);
  ASSERT_EQ(note.frames, c.frames) << c.name;
  writeClip(dir + "/in.wav", note);
  HostResult r = runHostProgram({"--input", dir + "/in.wav", "--component", kComponent, "--headless",
                                 "--fast", "--frames", c.perCall, "--output", "none"});
  ASSERT_EQ(r.exitStatus, 0) << c.name << "\n" << r.err << r.out;
  EXPECT_EQ(numberAfter(r.out, "tap blocks delivered: "), static_cast<long>(c.blocks)) << c.name << "\n"
                                                                                       << r.out;
  EXPECT_NE(r.out.find("to the editor, none left queued at exit (one per " + std::to_string(c.block) +
                       " frames rendered)"),
            std::string::npos)
      << c.name << "\n"
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(Rates, HostTapBlocks, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At every rate the unit's blocks are 1/22 s long from the first one (the host resets the unit
// after initializing it, and the unit sizes its block on Initialize as well), and a note held
// through the run gives the editor one accepted pitch per block.
class HostTapBlocksPerSecond : public ::testing::TestWithParam<double> {};

TEST_P(HostTapBlocksPerSecond, TwentyTwoBlocksASecondEachWithAPitch) {
  const double rate = GetParam();
  const std::string dir =
      makeScratchFolder("HostTapBlocksPerSecond_" + std::to_string(static_cast<int>(rate)));
  writeClip(dir + "/in.wav", steadyNote(220.0, rate, 1, 2.0));
  HostResult r = runHostProgram(
      {"--input", dir + "/in.wav", "--component", kComponent, "--headless", "--fast", "--output", "none"});
  removeFolder(dir);
  ASSERT_EQ(r.exitStatus, 0) << rate << "\n" << r.err << r.out;
  const long blocks = numberAfter(r.out, "tap blocks delivered: ");
  EXPECT_GE(blocks, 2 * 21) << rate << " Hz\n" << r.out;
  EXPECT_LE(blocks, 2 * 23) << rate << " Hz\n" << r.out;
  EXPECT_EQ(numberAfter(r.out, "pitches accepted: "), blocks) << rate << " Hz\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Rates, HostTapBlocksPerSecond,
                         ::testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 192000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

// Without an editor the unit has no callback and drops every full block; the summary says so
// rather than counting them as delivered.
TEST(HostTapBlocksWithoutEditor, SaysTheBlocksWereDropped) {
  std::string dir = makeScratchFolder("HostTapBlocksWithoutEditor");
  writeClip(dir + "/in.wav", sungNote(220.0, 48000, 2, 1.0));
  HostResult r = runHostProgram(
      {"--input", dir + "/in.wav", "--component", kComponent, "--no-editor", "--fast", "--output", "none"});
  removeFolder(dir);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("editor: none (--no-editor)"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("tap blocks delivered: 0 (no editor: the unit dropped its 22 full blocks of 2181 frames)"),
      std::string::npos)
      << r.out;
}

}  // namespace
