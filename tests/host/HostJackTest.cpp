// Live audio through the test JACK server (a dummy driver started by the test setup).
#include "AudioFiles.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

class HostJack : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("KANTORIX_TEST_JACK_SERVER");
    if (!server || !*server)
      GTEST_SKIP() << "KANTORIX_TEST_JACK_SERVER is not set: start the test JACK server "
                      "(source scripts/services.sh; start_test_services)";
    env = {std::string("JACK_DEFAULT_SERVER=") + server, "JACK_NO_AUDIO_RESERVATION=1"};
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir.empty()) removeFolder(dir);
  }
  std::vector<std::string> env;
  std::string dir;
};

// The test server runs the dummy driver without real-time scheduling, so a loaded machine can
// make the server itself late; a host that blocks or overruns in its process callback would
// xrun on every attempt, so one clean run out of three shows the host is not the cause.
TEST_F(HostJack, DemoPlaysToJackWithoutXruns) {
  std::string attempts;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    HostResult r = runHostProgram(
        {"--component", kComponent, "--output", "jack", "--duration", "3", "--frames", "random:3"}, env);
    ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("summary: 3.000 s of audio"), std::string::npos) << r.out;
    if (r.out.find("JACK xruns: 0") != std::string::npos) return;
    attempts += r.out;
  }
  ADD_FAILURE() << "xruns in every attempt:\n" << attempts;
}

TEST_F(HostJack, AutoOutputChoosesARunningServer) {
  HostResult r = runHostProgram({"--component", kComponent, "--duration", "1"}, env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("output: JACK client"), std::string::npos) << r.out;
}

TEST_F(HostJack, LiveInputIsRecordedToAFile) {
  HostResult r = runHostProgram({"--component", kComponent, "--input", "jack", "--channels", "2",
                                 "--duration", "2", "--output", dir + "/live.wav"},
                                env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("JACK xruns:"), std::string::npos) << r.out;
  AudioClip live = readClip(dir + "/live.wav");
  EXPECT_EQ(live.channels, 2u);
  EXPECT_EQ(live.frames, 96000u);
}

// Live input has no end of its own: Ctrl-C ends the run normally and keeps what was recorded.
TEST_F(HostJack, InterruptEndsALiveRunAndKeepsTheRecording) {
  HostChild child({"--component", kComponent, "--input", "jack", "--output", dir + "/live.wav"}, env);
  ASSERT_TRUE(child.waitForOutput("rendering in real time until interrupted"));
  child.signal(SIGINT);
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("output written to " + dir + "/live.wav"), std::string::npos) << r.out;
  AudioClip live = readClip(dir + "/live.wav");
  EXPECT_EQ(live.channels, 1u) << "live input is one channel unless asked for more";
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"live.wav"});
}

// `--pitch-log - | head`: the reader gone ends the take as Ctrl-C does, the recording kept (a
// SIGPIPE once ended the host at once, and the take with it).
TEST_F(HostJack, ALiveTakeIsKeptWhenTheReaderOfItsPitchLogLeaves) {
  const std::string run = std::string("'") + KANTORIX_HOST_PROGRAM + "' --component '" + kComponent +
                          "' --input jack --headless --output '" + dir +
                          "/live.wav' --pitch-log - | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}";
  HostResult r = runProgram("/bin/bash", {"-c", run}, env);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("the reader of the pitch log has gone"), std::string::npos) << r.err;
  EXPECT_GT(readClip(dir + "/live.wav").frames, 0u);
}

// One microphone, one channel: by default the host listens on one port, connected to the first
// physical capture port, and says so; --connect picks the port, --jack-name the client's name.
TEST_F(HostJack, LiveInputIsOneChannelFromTheFirstCapturePort) {
  // Client names of their own: other tests' hosts may be in the graph at the same time.
  HostResult r = runHostProgram({"--component", kComponent, "--input", "jack", "--jack-name", "kx-first-port",
                                 "--duration", "0.5", "--output", dir + "/live.wav"},
                                env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("JACK input: system:capture_1 -> kx-first-port:in_1\n"), std::string::npos) << r.out;
  // The calls follow the server's period (the test server's is at most 512), not --frames' 512.
  EXPECT_NE(r.out.find(" (the JACK period)\n"), std::string::npos) << r.out;
  EXPECT_EQ(readClip(dir + "/live.wav").channels, 1u);
  r = runHostProgram({"--component", kComponent, "--input", "jack", "--connect", "system:capture_2",
                      "--jack-name", "kx-listener", "--duration", "0.5", "--output", "none"},
                     env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("JACK input: system:capture_2 -> kx-listener:in_1\n"), std::string::npos) << r.out;
  r = runHostProgram(
      {"--component", kComponent, "--input", "jack", "--connect", "no-such:port", "--output", "none"}, env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("cannot connect the JACK port 'no-such:port'"), std::string::npos) << r.err;
  // A name longer than JACK takes was refused as if no server ran.
  r = runHostProgram({"--component", kComponent, "--input", "jack", "--jack-name", std::string(300, 'k'),
                      "--output", "none"},
                     env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("--jack-name is 300 bytes long; JACK takes at most "), std::string::npos) << r.err;
}

// A sound system SDL cannot reach leaves JACK to be listed: the listing failed before it.
TEST_F(HostJack, InputsListJackWhenNoMicrophoneCanBeReached) {
  std::vector<std::string> noSound = env;
  noSound.push_back("SDL_AUDIODRIVER=kantorix-no-such-driver");
  HostResult r = runHostProgram({"--list-inputs"}, noSound);
  EXPECT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("no microphone: SDL cannot start its audio"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a JACK server runs: --input jack"), std::string::npos) << r.out;
}

// A mono source recorded through one port keeps its level (two ports would average it with
// silence, -6 dB): a second host plays a steady note to JACK, this one records it.
TEST_F(HostJack, MonoSourceIsRecordedAtItsOwnLevel) {
  writeClip(dir + "/note.wav", steadyNote(220.0, 48000, 1, 60.0));
  HostChild player(
      {"--component", "none", "--input", dir + "/note.wav", "--output", "jack", "--jack-name", "kx-player"},
      env);
  ASSERT_TRUE(player.waitForOutput("rendering in real time"));
  HostResult r = runHostProgram({"--component", kComponent, "--input", "jack", "--connect", "kx-player:out_1",
                                 "--duration", "1", "--output", dir + "/take.wav"},
                                env);
  player.signal(SIGINT);
  player.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  const AudioClip played = readClip(dir + "/note.wav"), take = readClip(dir + "/take.wav");
  float playedPeak = 0, takePeak = 0;
  for (float v : played.samples) playedPeak = std::max(playedPeak, std::fabs(v));
  for (float v : take.samples) takePeak = std::max(takePeak, std::fabs(v));
  EXPECT_NEAR(takePeak, playedPeak, 1e-6) << r.out;
}

TEST_F(HostJack, RateOtherThanTheServersIsRefused) {
  HostResult r = runHostProgram({"--component", kComponent, "--output", "jack", "--rate", "44100"}, env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("JACK runs at 48000 Hz"), std::string::npos) << r.err;
}

// A file at another rate, its output left to the default: JACK takes it without being asked,
// so the refusal says how to render the file without JACK, and that way works.
TEST_F(HostJack, FileAtAnotherRateIsRefusedWithTheWayWithoutJack) {
  writeClip(dir + "/song.wav", steadyNote(220.0, 44100, 1, 0.5));
  HostResult r = runHostProgram({"--component", kComponent, "--input", dir + "/song.wav"}, env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("is at 44100 Hz but JACK runs at 48000 Hz"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--output FILE or --output none renders it without JACK"), std::string::npos) << r.err;
  r = runHostProgram({"--component", kComponent, "--input", dir + "/song.wav", "--output", "none"}, env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace
