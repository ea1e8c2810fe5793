// kantorix-host --pitch-log: the editor's analysis of every tap block, through the real host
// and editor, on sung notes written here.
#include "AudioFiles.h"
#include "HostProcess.h"
#include "PitchLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// A file that cannot be opened reads as an empty string, so a missing log and an empty one look
// the same here.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Notes one after the other, `seconds` each.
AudioClip phrase(const std::vector<double>& hz, double rate, double seconds) {
  // Frames and samples grow together, while rate and channels are simply those of the last note,
  // which is sound because one rate and one channel are asked for throughout. Callers pass 0.0 for
  // a rest.
  AudioClip all;
  for (double f : hz) {
    AudioClip note = sungNote(f, rate, 1, seconds);
    all.rate = note.rate;
    all.channels = note.channels;
    all.frames += note.frames;
    all.samples.insert(all.samples.end(), note.samples.begin(), note.samples.end());
  }
  return all;
}

class HostPitchLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterized test's name holds a slash, as in
    // "OneRowPerBlockAtTheTimeOfItsFirstFrame/at_44100". It becomes an underscore so that the name
    // stays one folder and not two levels of them.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    dir = makeScratchFolder("HostPitchLog_" + name);
  }
  void TearDown() override { removeFolder(dir); }

  // Runs the host on `clip` with the log in `log` (a file name in dir, or "-").
  HostResult run(const AudioClip& clip, const std::string& log, std::vector<std::string> extra = {}) {
    // The clip is written again on each call, always to in.wav, so a test can compare several runs
    // of the same clip, and folder checks must expect that file.
    writeClip(dir + "/in.wav", clip);
    std::vector<std::string> args = {"--input",  dir + "/in.wav", "--component",
                                     kComponent, "--headless",    "--output",
                                     "none",     "--pitch-log",   log == "-" ? log : dir + "/" + log};
    // The extra options go last, after the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    return runHostProgram(args);
  }
  // A log that does not parse is reported in the result's `error`; the tests assert that it is
  // empty before they trust the rows.
  kantorix::pitchlog::Parsed parsedFile(const std::string& name) {
    return kantorix::pitchlog::parse(readText(dir + "/" + name));
  }

  std::string dir;
};

struct BlockCase {
  const char* name;
  double rate;
  double seconds;
  // The value given to --frames: a fixed count of frames, or the "random:" form.
  const char* perCall;
  // At 44100 Hz, 44100 / 22 = 2004.5, so 2004.
  int block;   // frames in a tap block: trunc(rate / 22)
  // Frames left over at the end make no row: 8000 Hz for 1.5 s is 12000 frames, and 12000 / 363 =
  // 33.06 gives 33.
  int blocks;  // full blocks in the input
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class HostPitchLogBlocks : public HostPitchLog, public ::testing::WithParamInterface<BlockCase> {};

// The call sizes fall on both sides of the block size. With 512 frames a block of 2004 needs about
// four calls; with 4096 at 8000 Hz one call spans more than eleven blocks of 363, and each must
// still get its own row.
const BlockCase kBlockCases[] = {
    {"at_44100", 44100, 1.0, "512", 2004, 22},
    {"at_48000_random_calls", 48000, 1.0, "random:5", 2181, 22},
    {"at_8000_long_calls", 8000, 1.5, "4096", 363, 33},
    {"at_96000", 96000, 0.5, "333", 4363, 11},
};

TEST_P(HostPitchLogBlocks, OneRowPerBlockAtTheTimeOfItsFirstFrame) {
  const BlockCase& c = GetParam();
  HostResult r = run(sungNote(440.0, c.rate, 1, c.seconds), "log.csv", {"--fast", "--frames", c.perCall});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  const auto log = parsedFile("log.csv");
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.rows.size(), static_cast<size_t>(c.blocks)) << r.out;
  int withPitch = 0;
  for (size_t i = 0; i < log.rows.size(); ++i) {
    const auto& row = log.rows[i];
    // Row 3 at 48000 Hz starts at 3 * 2181 / 48000 = 0.1363125 s, which six decimals can miss by
    // half a microsecond; the tolerance is just above that.
    EXPECT_NEAR(row.time, static_cast<double>(i * c.block) / c.rate, 0.51e-6)
        << "row " << i;  // microseconds, rounded
    if (!row.hasPitch) continue;
    ++withPitch;
    // 57 = 4 * 12 + 9: semitones counted from C0.
    EXPECT_EQ(row.noteIndex, 57) << "row " << i;  // A4
    // 8 Hz at 440 Hz is about 31 cents, well inside the 50 that separate A4 from its neighbours.
    EXPECT_NEAR(row.frequency, 440.0, 8.0) << "row " << i;
    EXPECT_NEAR(row.idealFrequency, 440.0, 0.001) << "row " << i;
    EXPECT_EQ(row.inTune, std::abs(row.cents) < 2) << "row " << i;
    EXPECT_GT(row.level, 0) << "row " << i;
  }
  // Guards against a log of empty rows, for which the checks in the loop would pass unseen. With
  // 22 blocks at least 12 need a pitch.
  EXPECT_GT(withPitch, c.blocks / 2);
  // The newline ends the number: without it a count of 2 would also match "21".
  EXPECT_NE(r.out.find("pitches accepted: " + std::to_string(withPitch) + "\n"), std::string::npos) << r.out;
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rates, HostPitchLogBlocks, ::testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostPitchLog, ASungPhraseLogsItsNotesInOrder) {
  // A4, C5, E4, B♭3: half a second each.
  const std::vector<double> hz = {440.0, 523.2511, 329.6276, 233.0819};
  const std::vector<std::string> names = {"A4", "C5", "E4", "B\u266D3"};
  HostResult r = run(phrase(hz, 48000, 0.5), "log.csv", {"--fast"});
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  const auto log = parsedFile("log.csv");
  ASSERT_EQ(log.error, "");
  for (size_t n = 0; n < hz.size(); ++n) {
    // The blocks well inside the note's half second (not those that straddle a change).
    std::map<std::string, int> seen;
    // A block lasts 2181 / 48000 = 0.0454 s. For the second note (n = 1) the window takes rows 14
    // to 21, which start at 0.636 s to 0.954 s; the first 0.1 s of each note is left out. Blocks
    // without a pitch are not counted.
    for (const auto& row : log.rows)
      if (row.hasPitch && row.time >= n * 0.5 + 0.1 && row.time + 2181 / 48000.0 <= (n + 1) * 0.5)
        ++seen[kantorix::pitchlog::noteName(row.noteIndex) +
               std::to_string(kantorix::pitchlog::octaveOf(row.noteIndex))];
    int total = 0;
    for (const auto& [name, count] : seen) total += count;
    EXPECT_GE(total, 5) << names[n];
    // A name never seen gets a count of 0 from the map, so a wrong note fails here instead of
    // being skipped.
    EXPECT_EQ(seen[names[n]], total) << names[n] << ": every block inside the note names it";
  }
}

TEST_F(HostPitchLog, ToStandardOutputTheLogIsAllThereIsOnIt) {
  const AudioClip clip = sungNote(261.6256, 44100, 1, 1.0);
  HostResult file = run(clip, "log.csv", {"--fast"});
  ASSERT_EQ(file.exitStatus, 0) << file.err;
  HostResult piped = run(clip, "-", {"--fast"});
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  // Byte for byte the log file's content, so a single host message on standard output would break
  // it.
  EXPECT_EQ(piped.out, readText(dir + "/log.csv"));
  EXPECT_NE(piped.err.find("kantorix-host: summary:"), std::string::npos)
      << "the host's messages go to stderr";
  // rfind from position 0 can match only at the very start: nothing may come before the header,
  // which ends in CR LF.
  EXPECT_EQ(piped.out.rfind("time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n", 0), 0u);
  EXPECT_NE(piped.out.find(",C,4,"), std::string::npos);
}

TEST_F(HostPitchLog, ToAStandardOutputThatCannotBeWrittenTheRunFails) {
  // A full disk behind the redirection, or standard output closed: the log lost was once
  // reported with status 0.
  writeClip(dir + "/in.wav", sungNote(261.6256, 44100, 1, 0.3));
  const std::string run = std::string("exec '") + KANTORIX_HOST_PROGRAM + "' --input '" + dir +
                          "/in.wav' --component '" + kComponent +
                          "' --headless --fast --output none --pitch-log -";
  for (const char* redirection : {" > /dev/full", " >&-"}) {
    HostResult r = runProgram("/bin/sh", {"-c", run + redirection});
    EXPECT_EQ(r.exitStatus, 1) << redirection << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot write the pitch log to standard output"), std::string::npos)
        << redirection << "\n"
        << r.err;
  }
}

TEST_F(HostPitchLog, WhenTheReaderOfStandardOutputLeavesTheRunStopsAsInterrupted) {
  // `| head`: SIGPIPE once ended the host at once (status 141), which loses a live take's
  // recording; now the run stops as at Ctrl-C (a live take is kept, a file's run refused).
  writeClip(dir + "/in.wav", sungNote(261.6256, 44100, 1, 3.0));
  const std::string run =
      std::string("'") + KANTORIX_HOST_PROGRAM + "' --input '" + dir + "/in.wav' --component '" + kComponent +
      "' --headless --output none --pitch-log - | head -c 1 > /dev/null; exit " + "${PIPESTATUS[0]}";
  HostResult r = runProgram("/bin/bash", {"-c", run});
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("the reader of the pitch log has gone: the run stops here"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("interrupted before the end of the input"), std::string::npos) << r.err;
}

TEST_F(HostPitchLog, TheSonicVisualiserFormIsTheTimesAndFrequenciesOfTheRowsWithAPitch) {
  const AudioClip clip = phrase({392.0, 0.0, 392.0}, 44100, 0.4);  // G4, a rest, G4
  ASSERT_EQ(run(clip, "log.csv", {"--fast"}).exitStatus, 0);
  HostResult r = run(clip, "log.txt", {"--fast", "--pitch-log-format", "sv"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The expected text is rebuilt from the csv log of the same clip: no header, a plain newline
  // after each line, six decimals for the time and three for the frequency. Rows without a pitch
  // are dropped.
  std::string expected;
  const auto log = parsedFile("log.csv");
  int rest = 0;
  for (const auto& row : log.rows) {
    if (row.hasPitch) {
      char line[64];
      std::snprintf(line, sizeof line, "%.6f,%.3f\n", row.time, row.frequency);
      expected += line;
    } else if (row.time > 0.45 && row.time < 0.75) {
      // The rest lasts from 0.4 s to 0.8 s. The margins keep out blocks that straddle its ends:
      // one that starts just before 0.75 s ends before 0.796 s. Rows 10 to 16 fall in between.
      ++rest;
    }
  }
  EXPECT_GT(rest, 3) << "the rest has rows without a pitch in the csv form";
  EXPECT_EQ(readText(dir + "/log.txt"), expected);
}

// The log of a run in real time is the log of the same run rendered as fast as possible: the
// same tap blocks reach the editor in the same order, and the times are the audio clock's.
TEST_F(HostPitchLog, FastAndRealTimeRunsLogTheSameRows) {
  const AudioClip clip = phrase({440.0, 466.1638, 0.0, 493.8833}, 44100, 0.4);
  HostResult fast = run(clip, "fast.csv", {"--fast", "--frames", "random:7"});
  ASSERT_EQ(fast.exitStatus, 0) << fast.err;
  HostResult live = run(clip, "live.csv", {"--frames", "random:7"});
  ASSERT_EQ(live.exitStatus, 0) << live.err;
  const std::string fastLog = readText(dir + "/fast.csv");
  // Two logs that are both nearly empty would also be equal. The clip's 1.6 s are 70560 frames, or
  // 35 full blocks of 2004.
  EXPECT_GT(std::count(fastLog.begin(), fastLog.end(), '\n'), 30);
  EXPECT_EQ(readText(dir + "/live.csv"), fastLog);
}

// In real time the render side hands over its first tap block at once; the editor has been
// told the unit's parameters before (here A4 = 442 Hz), so the first block shows its pitch
// against them, as in an offline run.
TEST_F(HostPitchLog, InRealTimeTheFirstBlockKnowsTheUnitsParameters) {
  const AudioClip note = steadyNote(442, 44100, 1, 0.3);
  const std::vector<std::string> a4 = {"--param", paramArg(kParam_ReferencePitch, "442")};
  auto firstRow = [](const std::string& log) {
    const size_t begin = log.find('\n') + 1;
    return log.substr(begin, log.find('\n', begin) - begin);
  };
  HostResult live = run(note, "-", a4);
  ASSERT_EQ(live.exitStatus, 0) << live.err;
  std::vector<std::string> fastOptions = a4;
  fastOptions.push_back("--fast");
  HostResult fast = run(note, "-", fastOptions);
  ASSERT_EQ(fast.exitStatus, 0) << fast.err;
  EXPECT_NE(firstRow(fast.out).find(",A,4,0,442.000,"), std::string::npos) << fast.out;
  EXPECT_EQ(firstRow(live.out), firstRow(fast.out));
}

// Live from the test JACK server (the desktop entry's --input live): a row per block, on the
// audio clock, written to standard output as it comes.
TEST_F(HostPitchLog, LiveInputIsLoggedOnTheAudioClock) {
  const char* server = std::getenv("KANTORIX_TEST_JACK_SERVER");
  if (!server || !*server) GTEST_SKIP() << "KANTORIX_TEST_JACK_SERVER is not set (scripts/services.sh)";
  // Started directly and not through run(), which would write a clip and pass it as the input.
  HostResult r =
      runHostProgram({"--component", kComponent, "--input", "live", "--duration", "1", "--output", "none",
                      "--headless", "--pitch-log", "-"},
                     {std::string("JACK_DEFAULT_SERVER=") + server, "JACK_NO_AUDIO_RESERVATION=1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const auto log = kantorix::pitchlog::parse(r.out);
  ASSERT_EQ(log.error, "") << r.out;
  // The lower bound also makes reading row 1 below valid. At 44100 Hz, 22 blocks of 2004 take
  // 44088 frames and leave 12, so a 23rd cannot fit in the second.
  ASSERT_GE(log.rows.size(), 21u) << r.err;  // 1 s of audio: 22 blocks at any rate
  ASSERT_LE(log.rows.size(), 22u) << r.err;
  // The server's sample rate is not known here, so the block length is taken from the log itself.
  const double block = log.rows[1].time;
  EXPECT_NEAR(block, 1.0 / 22, 0.001);
  // row 1's time is rounded to a microsecond, so row i may be off by i of them
  for (size_t i = 0; i < log.rows.size(); ++i)
    EXPECT_NEAR(log.rows[i].time, i * block, (i + 1) * 1e-6) << "row " << i;
}

// Exit status 2 goes with options refused before any run, 1 with a run that fails. In both cases
// no log may stay behind, not even an empty or temporary one.
TEST_F(HostPitchLog, RefusedRunsAndOptionsLeaveNoLog) {
  const AudioClip clip = sungNote(440.0, 44100, 1, 0.3);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int status;
    const char* message;
  } cases[] = {
      {"unknown format", {"--pitch-log-format", "xml"}, 2, "--pitch-log-format takes csv or sv, not 'xml'"},
      {"no editor", {"--no-editor"}, 2, "--no-editor and --pitch-log contradict each other"},
      {"a run that fails", {"--param", "7=1000"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra = c.extra;
    extra.push_back("--fast");
    HostResult r = run(clip, "log.csv", extra);
    EXPECT_EQ(r.exitStatus, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_TRUE(readText(dir + "/log.csv").empty()) << c.name;
    // in.wav is there because run() writes it before the host starts.
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"in.wav"}) << c.name;
  }
  // run() always adds --pitch-log, so the format option on its own needs a direct call.
  HostResult alone = runHostProgram({"--pitch-log-format", "sv", "--fast", "--headless", "--output", "none"});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_NE(alone.err.find("--pitch-log-format needs --pitch-log"), std::string::npos) << alone.err;
  HostResult nowhere = run(clip, "no-such-folder/log.csv", {"--fast"});
  EXPECT_EQ(nowhere.exitStatus, 1);
  EXPECT_NE(nowhere.err.find("no-such-folder/log.csv"), std::string::npos) << nowhere.err;
}

}  // namespace
