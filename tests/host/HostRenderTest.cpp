// The host renders through the real effect bundle, started as a user starts it. With no tone
// requested the effect passes its input through unchanged, so every output must equal its
// input sample for sample, whatever the entry point, layout and frames per call.
#include "AudioFiles.h"
#include "DemoPhrase.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The folder comes from a macro set at build time, so the tests can hand --component a full path
// and need no discovery by the host.
const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// Each test works in its own folder, named after the running test. GoogleTest calls TearDown also
// when an ASSERT has left the test body early, so a failed test still has its folder removed.
class HostRender : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }
  std::string dir;
};

TEST_F(HostRender, BareDemoIsTheSynthesisedPhrase) {
  HostResult r = runHostProgram(
      {"--input", "demo", "--component", "none", "--fast", "--headless", "--output", dir + "/bare.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  AudioClip got = readClip(dir + "/bare.wav");
  // The run names neither --rate nor --channels, so this comparison also holds the host to 48000
  // Hz and stereo as its defaults.
  AudioClip want = synthesizeDemoPhrase(48000, 2);
  ASSERT_EQ(got.frames, want.frames);
  ASSERT_EQ(got.channels, 2u);
  EXPECT_EQ(firstDifference(got, want), -1);
}

TEST_F(HostRender, DemoThroughTheEffectEqualsTheBareDemo) {
  // This run leaves out --input and the next one names the demo, so their equality also shows that
  // the demo is the default input.
  HostResult bare =
      runHostProgram({"--component", "none", "--fast", "--headless", "--output", dir + "/bare.wav"});
  ASSERT_EQ(bare.exitStatus, 0) << bare.err;
  HostResult r = runHostProgram({"--input", "demo", "--component", kComponent, "--fast", "--headless",
                                 "--output", dir + "/effect.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("summary: 20.000 s of audio"), std::string::npos) << r.out;
  AudioClip a = readClip(dir + "/bare.wav"), b = readClip(dir + "/effect.wav");
  // 20 s at 48000 Hz is 960000 frames. The length is fixed here so that two equally short files
  // can't pass as equal.
  ASSERT_EQ(a.frames, 960000u);
  ASSERT_EQ(b.frames, a.frames);
  EXPECT_EQ(firstDifference(a, b), -1);
}

// One row of the table below. The strings `entry` and `frames` go to --entry and --frames as they
// stand, so `frames` can hold a plain count such as "997" or a form such as "random:7". The name
// becomes part of the test's name, so it must be unique and keep to letters, digits and
// underscores.
struct LayoutCase {
  const char* name;
  const char* entry;
  bool interleaved;
  const char* frames;
  double rate;
  unsigned channels;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name; without
// it the row would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// HostRender already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class HostLayouts : public HostRender, public ::testing::WithParamInterface<LayoutCase> {};

// A sung A3 in a WAV file comes out unchanged.
TEST_P(HostLayouts, OutputEqualsInput) {
  const LayoutCase& c = GetParam();
  AudioClip note = sungNote(220.0, c.rate, c.channels, 1.5);
  // The output is later compared with the note in memory, not with this file read back, so the
  // default sample format of writeClip has to hold the samples exactly.
  writeClip(dir + "/note.wav", note);
  std::vector<std::string> args = {"--input", dir + "/note.wav", "--component", kComponent,
                                   "--entry", c.entry,           "--frames",    c.frames,
                                   "--fast",  "--headless",      "--output",    dir + "/out.wav"};
  if (c.interleaved) args.push_back("--interleaved");
  HostResult r = runHostProgram(args);
  ASSERT_EQ(r.exitStatus, 0) << c.name << ": " << r.err;
  AudioClip out = readClip(dir + "/out.wav");
  // The shape is asserted before the samples are compared, so a wrong length, channel count or
  // rate is reported as such and not as a differing sample.
  ASSERT_EQ(out.frames, note.frames) << c.name;
  ASSERT_EQ(out.channels, note.channels) << c.name;
  ASSERT_EQ(out.rate, note.rate) << c.name;
  EXPECT_EQ(firstDifference(out, note), -1) << c.name;
}

// The first four rows pair both entry points with both layouts, with the same seed within each
// layout. The others take call sizes and channel counts to extremes. At 44100 Hz the 1.5 s note
// has 66150 frames, which is 66 calls of 997 and 348 frames over, so the input ends inside a call.
INSTANTIATE_TEST_SUITE_P(
    Table, HostLayouts,
    ::testing::Values(
        LayoutCase{"stereo_48k_interleaved_random_factory", "factory", true, "random:7", 48000, 2},
        LayoutCase{"stereo_48k_interleaved_random_component", "component", true, "random:7", 48000, 2},
        LayoutCase{"stereo_48k_planar_random_factory", "factory", false, "random:11", 48000, 2},
        LayoutCase{"stereo_48k_planar_random_component", "component", false, "random:11", 48000, 2},
        LayoutCase{"mono_8k_one_frame_calls", "factory", false, "1", 8000, 1},
        LayoutCase{"eight_channels_192k_4096", "component", true, "4096", 192000, 8},
        LayoutCase{"five_channels_44k_odd_calls", "factory", false, "997", 44100, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostRender, SixteenBitInputIsReadAsItsFloatValues) {
  AudioClip note = sungNote(330.0, 48000, 2, 1.0);
  writeClip(dir + "/note16.wav", note, true);
  // Storing the note in 16 bits rounds its samples, so the expected values are those read back
  // from the file, not those of `note`.
  AudioClip stored = readClip(dir + "/note16.wav");
  HostResult r = runHostProgram(
      {"--input", dir + "/note16.wav", "--component", kComponent, "--fast", "--output", dir + "/out.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  AudioClip out = readClip(dir + "/out.wav");
  ASSERT_EQ(out.frames, stored.frames);
  EXPECT_EQ(firstDifference(out, stored), -1);
}

// A FLAC cut in the middle reads without an error up to the cut: the run uses that part, and
// says so (it once passed, status 0, for a run of the whole file).
TEST_F(HostRender, AnInputCutShortIsUsedAsFarAsItGoesAndSaidToBe) {
  writeClip(dir + "/note.wav", sungNote(262.0, 44100, 1, 2.0));
  ASSERT_EQ(runHostProgram({"--input", dir + "/note.wav", "--component", "none", "--fast", "--output",
                            dir + "/whole.flac"})
                .exitStatus,
            0);
  std::filesystem::copy_file(dir + "/whole.flac", dir + "/cut.flac");
  std::filesystem::resize_file(dir + "/cut.flac", std::filesystem::file_size(dir + "/whole.flac") / 2);
  HostResult r = runHostProgram(
      {"--input", dir + "/cut.flac", "--component", "none", "--fast", "--output", dir + "/out.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const AudioClip out = readClip(dir + "/out.wav");
  EXPECT_GT(out.frames, 0u);
  EXPECT_LT(out.frames, 88200u);
  EXPECT_NE(r.out.find("cut.flac' is cut short or damaged: " + std::to_string(out.frames) +
                       " of the 88200 frames it declares could be read"),
            std::string::npos)
      << r.out;
}

// FLAC keeps 24 bits, so the round trip through a FLAC output is exact to 2^-23; Ogg Vorbis
// is lossy, so only its shape is checked.
TEST_F(HostRender, CompressedOutputsHoldTheInput) {
  AudioClip note = sungNote(262.0, 44100, 2, 1.0);
  writeClip(dir + "/note.wav", note);
  for (const char* name : {"out.flac", "out.ogg"}) {
    // No option names the output's format, so the host has to take it from the ending of the file
    // name.
    HostResult r = runHostProgram(
        {"--input", dir + "/note.wav", "--component", kComponent, "--fast", "--output", dir + "/" + name});
    ASSERT_EQ(r.exitStatus, 0) << name << ": " << r.err;
    AudioClip out = readClip(dir + "/" + name);
    ASSERT_EQ(out.channels, 2u) << name;
    ASSERT_EQ(out.rate, 44100) << name;
    ASSERT_EQ(out.frames, note.frames) << name;
    if (std::string(name) == "out.flac") {
      float worst = 0;
      // Indexing both clips with one counter relies on the channel and frame counts asserted
      // above.
      for (size_t i = 0; i < out.samples.size(); ++i)
        worst = std::max(worst, std::fabs(out.samples[i] - note.samples[i]));
      // The bound is one step of a 24-bit sample in the range -1 to 1, about 1.19e-7.
      EXPECT_LE(worst, 1.0f / (1 << 23)) << name;
    }
  }
  // A FLAC file is also an input.
  HostResult r = runHostProgram(
      {"--input", dir + "/out.flac", "--component", kComponent, "--fast", "--output", dir + "/again.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The expected side is the decoded FLAC, not the note: the rounding to 24 bits has already
  // happened, and the second pass may add no further change.
  EXPECT_EQ(firstDifference(readClip(dir + "/again.wav"), readClip(dir + "/out.flac")), -1);
}

// A take over full scale (a loud input with the reference tone on top) loses its peaks in
// the 24-bit FLAC file: the host says how many and how far over; the float formats keep them.
TEST_F(HostRender, FlacOutputSaysWhatItClipped) {
  AudioClip loud{44100, 1, 4410, std::vector<float>(4410, 0.5f)};
  for (int i = 0; i < 10; ++i) loud.samples[100 + i] = 1.5f;
  loud.samples[200] = -2.0f;
  writeClip(dir + "/loud.wav", loud);
  for (const char* name : {"out.flac", "out.wav", "out.ogg"}) {
    HostResult r = runHostProgram(
        {"--input", dir + "/loud.wav", "--component", "none", "--fast", "--output", dir + "/" + name});
    ASSERT_EQ(r.exitStatus, 0) << name << ": " << r.err;
    const bool clips = std::string(name) == "out.flac";
    EXPECT_EQ(r.out.find("11 samples over full scale were clipped (peak +6.0 dBFS)") != std::string::npos,
              clips)
        << name << ": " << r.out;
  }
}

TEST_F(HostRender, DurationCutsTheRun) {
  HostResult r = runHostProgram({"--component", kComponent, "--fast", "--duration", "2.5", "--rate", "44100",
                                 "--channels", "1", "--output", dir + "/out.wav"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  AudioClip out = readClip(dir + "/out.wav");
  // 2.5 s × 44100 Hz = 110250 frames, so the cut is counted at the requested rate, not at the
  // default one.
  EXPECT_EQ(out.frames, 110250u);
  EXPECT_EQ(out.rate, 44100);
}

TEST_F(HostRender, HelpDocumentsEveryOption) {
  HostResult r = runHostProgram({"--help"});
  ASSERT_EQ(r.exitStatus, 0);
  for (const char* option : {"--list",        "--component",   "--entry",      "--param",      "--preset",
                             "--save-preset", "--input",       "--output",     "--output-dir", "--rate",
                             "--channels",    "--interleaved", "--frames",     "--fast",       "--duration",
                             "--headless",    "--screenshot",  "--save-trace", "--open-trace", "--press"}) {
    // The spaces around the name keep longer options from matching: "--output-dir" doesn't satisfy
    // the search for "--output ".
    EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos)
        << option << " is not in --help";
    // ... and is accepted. The bad frame count that follows stops every run at parsing,
    // with an error other than an unknown option.
    HostResult tried = runHostProgram({option, "--frames", "0"});
    // Status 2 stands for a refused command line, apart from the 1 that an interrupted run
    // returns.
    EXPECT_EQ(tried.exitStatus, 2) << option;
    EXPECT_EQ(tried.err.find("unknown option"), std::string::npos) << option << ": " << tried.err;
  }
}

TEST_F(HostRender, ListShowsTheBuildTreeEffect) {
  HostResult r = runHostProgram({"--list"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find(kComponent), std::string::npos) << r.out;
  // "aufx" is the type code Audio Units use for effects.
  EXPECT_NE(r.out.find("aufx"), std::string::npos) << r.out;
}

TEST_F(HostRender, DiscoveryFindsTheEffectOnThePluginPath) {
  // Without --component the host has to choose the effect itself, and the "from" text checked
  // below shows which bundle it loaded.
  HostResult r = runHostProgram({"--fast", "--duration", "0.5", "--output", dir + "/out.wav"},
                                {"KANTORIX_PLUGIN_PATH=" + std::string(KANTORIX_PLUGIN_DIR)});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("from " + kComponent), std::string::npos) << r.out;
}

// With no JACK server to play to, the default output is a file in the output folder, and
// the host says where it went.
TEST_F(HostRender, AutoOutputFallsBackToAFileWithoutJack) {
  // JACK clients take their server's name from JACK_DEFAULT_SERVER, so a name that no server has
  // keeps one running on this machine out of the test.
  HostResult r =
      runHostProgram({"--component", kComponent, "--fast", "--duration", "0.5", "--output-dir", dir},
                     {"JACK_DEFAULT_SERVER=kantorix-no-such-server"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("output written to " + dir + "/kantorix-output.wav"), std::string::npos) << r.out;
  EXPECT_EQ(readClip(dir + "/kantorix-output.wav").frames, 24000u);
}

// A run stopped before the end of its input leaves no output file, not even a partial one.
TEST_F(HostRender, InterruptedRunLeavesNoOutputFile) {
  HostChild child({"--component", kComponent, "--output", dir + "/out.wav"});
  // Waiting for this line puts the signal inside the render, not in start-up. Without --fast the
  // 20 s demo is then still far from its end.
  ASSERT_TRUE(child.waitForOutput("rendering in real time"));
  child.signal(SIGINT);
  HostResult r = child.wait();
  // Status 1 shows that the host handled SIGINT and exited by itself; a child killed by the signal
  // would give 128 + 2 = 130.
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("output discarded"), std::string::npos) << r.err;
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // list.
  EXPECT_TRUE(folderEntries(dir).empty()) << folderEntries(dir).front();
}

// --cpu-report reads both threads' clocks: two figures, neither "not known". Their values are
// for the benchmark (bench/host) to judge, not for a test.
TEST_F(HostRender, CpuReportGivesBothThreads) {
  HostResult r = runHostProgram({"--component", kComponent, "--no-editor", "--fast", "--duration", "0.5",
                                 "--output", "none", "--cpu-report"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  size_t at = r.out.find("cpu: render thread ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // If no newline follows, the length computed from npos is huge and substr stops at the end of
  // the output.
  std::string line = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_EQ(line.find("not known"), std::string::npos) << line;
  for (const char* thread : {"render thread ", "main thread "}) {
    size_t p = line.find(thread);
    ASSERT_NE(p, std::string::npos) << line;
    // atof stops at the first character that can't belong to the number and returns 0 when there
    // is none, so the lower bound alone would not catch a missing figure.
    double percent = std::atof(line.c_str() + p + std::strlen(thread));
    EXPECT_GE(percent, 0.0) << line;
    EXPECT_NE(line.find("% of a core", p), std::string::npos) << line;
  }
}

}  // namespace
