// --fast is an exact offline render in lock-step with the editor: what the editor does with
// a tap block (sound back) and a --press reach the output at the audio time they would in a
// real-time run, and the same input and options give the same bytes on every run.
#include "AudioFiles.h"
#include "HostProcess.h"
#include "PngPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";
constexpr double kRate = 48000;
constexpr long long kBlock = 2181;  // trunc(48000 / 22)

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Largest |a − b| over frames [from, from + count).
double largestDifference(const AudioClip& a, const AudioClip& b, long long from, long long count) {
  double most = 0;
  for (long long i = from; i < from + count && i < static_cast<long long>(a.frames); ++i)
    most = std::fmax(most, std::fabs(a.sample(i, 0) - b.sample(i, 0)));
  return most;
}

class HostOffline : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchFolderForTest(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }
  std::string dir;
};

struct ScheduleCase {
  const char* name;
  const char* frames;     // --frames
  long long longestCall;  // frames
};

void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }

class HostOfflineSchedules : public HostOffline, public ::testing::WithParamInterface<ScheduleCase> {};

// A note held 30 cents flat with sound back on (delay 10 blocks, threshold 5 cents): the
// editor accepts a pitch in every block and asks for the tone on the 11th, so the tone
// starts with the first render call after that block, and not before.
TEST_P(HostOfflineSchedules, SoundBackToneStartsAfterTheEleventhBlockOnEveryRun) {
  const ScheduleCase& c = GetParam();
  const AudioClip note = steadyNote(220.0 * std::pow(2.0, -30.0 / 1200), kRate, 1, 2.0);
  writeClip(dir + "/in.wav", note);
  std::vector<std::vector<char>> outputs;
  for (const char* run : {"/a.wav", "/b.wav"}) {
    HostResult r = runHostProgram({"--input", dir + "/in.wav", "--component", kComponent, "--headless",
                                   "--fast", "--frames", c.frames, "--param", "4=1", "--output", dir + run});
    ASSERT_EQ(r.exitStatus, 0) << c.name << "\n" << r.err << r.out;
    outputs.push_back(bytesOf(dir + run));
  }
  EXPECT_EQ(outputs[0], outputs[1]) << c.name << ": two runs of the same input and options differ";
  const long long onset = firstDifference(readClip(dir + "/a.wav"), note);
  EXPECT_GE(onset, 11 * kBlock) << c.name;
  EXPECT_LE(onset, 11 * kBlock + c.longestCall) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Frames, HostOfflineSchedules,
                         ::testing::Values(ScheduleCase{"calls_of_512", "512", 512},
                                           ScheduleCase{"calls_of_4096", "4096", 4096},
                                           ScheduleCase{"one_frame_calls", "1", 1},
                                           ScheduleCase{"random_calls", "random:3", 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// A press at 0.5 s sounds from the first render call after 0.5 s of audio, and the tone is
// still there 0.4 s later: the editor's watchdog, on the audio clock, does not cut it.
TEST_F(HostOffline, PressSoundsAtItsAudioTime) {
  const AudioClip note = sungNote(220.0, kRate, 1, 2.0);
  writeClip(dir + "/in.wav", note);
  HostResult r = runHostProgram({"--input", dir + "/in.wav", "--component", kComponent, "--headless",
                                 "--fast", "--press", "A@0.5", "--output", dir + "/out.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  const AudioClip out = readClip(dir + "/out.wav");
  const long long onset = firstDifference(out, note);
  EXPECT_GE(onset, 24000);
  EXPECT_LE(onset, 24000 + 512);
  EXPECT_GT(largestDifference(out, note, onset + 19200, 480), 0.4)
      << "the tone's hold, 0.4 s after the press";
}

// The README's example: the demo with sound back on has the tone in it.
TEST_F(HostOffline, DemoWithSoundBackIsNotTheDryDemo) {
  HostResult dry = runHostProgram({"--component", "none", "--fast", "--output", dir + "/dry.wav"});
  ASSERT_EQ(dry.exitStatus, 0) << dry.err;
  HostResult wet = runHostProgram(
      {"--component", kComponent, "--headless", "--fast", "--param", "4=1", "--output", dir + "/wet.wav"});
  ASSERT_EQ(wet.exitStatus, 0) << wet.err;
  const AudioClip a = readClip(dir + "/dry.wav"), b = readClip(dir + "/wet.wav");
  ASSERT_NE(firstDifference(a, b), -1);
  EXPECT_GT(largestDifference(a, b, 0, static_cast<long long>(a.frames)), 0.4);
}

// Quiet singing: a note under the editor's detection gate for 3 s gets one line saying how far
// under it is, and --gain lifts it over.
TEST_F(HostOffline, TooQuietInputIsToldAndGainLiftsIt) {
  AudioClip note = steadyNote(220.0, kRate, 1, 4.0);
  for (float& v : note.samples) v *= 0.05f;  // peak about 0.026: -31.7 dBFS
  writeClip(dir + "/quiet.wav", note);
  HostResult r = runHostProgram(
      {"--input", dir + "/quiet.wav", "--component", kComponent, "--headless", "--fast", "--output", "none"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  const size_t at = r.out.find("the input is too quiet for the tuner");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("too quiet", at + 40), std::string::npos) << "said once\n" << r.out;
  EXPECT_NE(r.out.find("pitches accepted: 0"), std::string::npos) << r.out;
  r = runHostProgram({"--input", dir + "/quiet.wav", "--component", kComponent, "--headless", "--fast",
                      "--gain", "12", "--output", "none"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("too quiet"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("pitches accepted: 0"), std::string::npos) << r.out;

  // Still too quiet with a gain given: the gain suggested is the one to give instead (it once
  // left out the one given: --gain 12 here was answered with "try --gain 12").
  for (float& v : note.samples) v *= 0.2f;  // -45.7 dBFS; with --gain 12, -33.7
  writeClip(dir + "/quieter.wav", note);
  r = runHostProgram({"--input", dir + "/quieter.wav", "--component", kComponent, "--headless", "--fast",
                      "--gain", "12", "--output", "none"});
  const size_t advice = r.out.find("try --gain ");
  ASSERT_NE(advice, std::string::npos) << r.out;
  const std::string suggested = r.out.substr(advice + 11, r.out.find('\n', advice) - advice - 11);
  r = runHostProgram({"--input", dir + "/quieter.wav", "--component", kComponent, "--headless", "--fast",
                      "--gain", suggested, "--output", "none"});
  ASSERT_EQ(r.exitStatus, 0) << suggested << "\n" << r.err << r.out;
  EXPECT_EQ(r.out.find("too quiet"), std::string::npos) << suggested << "\n" << r.out;
  EXPECT_EQ(r.out.find("pitches accepted: 0"), std::string::npos) << suggested << "\n" << r.out;
}

// The level meter's peak hold falls from one redraw to the next, 0.2 s a step, as in real
// time: 1.5 s after a note the screenshot shows an empty meter (its lit segments are the only
// pixels of its blue), not the loudest level of the run.
TEST_F(HostOffline, LevelMeterFallsBackAfterTheInputGoesSilent) {
  AudioClip clip = steadyNote(220.0, kRate, 1, 2.5);
  for (size_t i = static_cast<size_t>(kRate); i < clip.samples.size(); ++i) clip.samples[i] = 0;
  writeClip(dir + "/in.wav", clip);
  auto litSegmentPixels = [&](const char* duration) {
    const std::string shot = dir + "/shot.png";
    HostResult r =
        runHostProgram({"--input", dir + "/in.wav", "--component", kComponent, "--headless", "--fast",
                        "--duration", duration, "--output", "none", "--screenshot", shot});
    EXPECT_EQ(r.exitStatus, 0) << r.err << r.out;
    const PngPixels png = readPngPixels(shot);
    int lit = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x) lit += png.at(x, y) == 0x3875D7;  // 56, 117, 215
    return lit;
  };
  EXPECT_GT(litSegmentPixels("0.9"), 0) << "the note lights the meter";
  EXPECT_EQ(litSegmentPixels("2.5"), 0) << "1.5 s after the note the meter is empty";
}

}  // namespace
