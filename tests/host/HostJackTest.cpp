// Live audio through the test JACK server (a dummy driver started by the test setup).
#include "AudioFiles.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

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
    HostResult r = runHostProgram({"--component", kComponent, "--output", "jack", "--duration", "3",
                                   "--frames", "random:3"}, env);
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
  HostResult r = runHostProgram({"--component", kComponent, "--input", "jack", "--channels", "2", "--duration", "2",
                                 "--output", dir + "/live.wav"}, env);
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
  EXPECT_EQ(live.channels, 2u);
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"live.wav"});
}

TEST_F(HostJack, RateOtherThanTheServersIsRefused) {
  HostResult r = runHostProgram({"--component", kComponent, "--output", "jack", "--rate", "44100"}, env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("JACK runs at 48000 Hz"), std::string::npos) << r.err;
}

}  // namespace
