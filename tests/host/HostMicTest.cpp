// The microphone through a real sound server: the test setup starts a PulseAudio daemon whose
// null sink's monitor is the default source. A file played into the sink is what the host
// captures, as from a microphone; the take must be that file, and the editor's trace its notes.
#include "AudioFiles.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";
constexpr double kRate = 48000;

class HostMic : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("KANTORIX_TEST_PULSE_SERVER");
    if (!server || !*server)
      GTEST_SKIP() << "KANTORIX_TEST_PULSE_SERVER is not set: start the test sound server "
                      "(source scripts/services.sh; start_test_services)";
    pulse = server;
    env = {"PULSE_SERVER=" + pulse, "SDL_AUDIODRIVER=pulseaudio",
           "JACK_DEFAULT_SERVER=kantorix-no-such-server"};
    dir = makeScratchFolderForTest(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir.empty()) removeFolder(dir);
  }
  // Plays a file into the test sink and returns once the server has taken all of it.
  void play(const std::string& path) {
    const std::string command = "PULSE_SERVER='" + pulse + "' paplay --device=kantorix_test '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string pulse;
  std::vector<std::string> env;
  std::string dir;
};

// Silence, then the notes one after another (steady, each `seconds` long), then silence.
AudioClip melody(const std::vector<double>& hz, double seconds) {
  AudioClip clip;
  clip.rate = kRate;
  clip.channels = 1;
  const uint64_t lead = static_cast<uint64_t>(0.3 * kRate);
  clip.samples.assign(lead, 0.0f);
  for (double f : hz) {
    AudioClip n = steadyNote(f, kRate, 1, seconds);
    clip.samples.insert(clip.samples.end(), n.samples.begin(), n.samples.end());
  }
  clip.samples.resize(clip.samples.size() + static_cast<size_t>(0.7 * kRate), 0.0f);
  clip.frames = clip.samples.size();
  return clip;
}

long long firstSound(const AudioClip& clip) {
  for (uint64_t i = 0; i < clip.frames; ++i)
    if (std::fabs(clip.sample(i, 0)) > 1e-3f) return static_cast<long long>(i);
  return -1;
}

std::set<int> traceNotes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::set<int> notes;
  for (size_t i = 32; i + 1 < bytes.size(); i += 2) notes.insert(static_cast<signed char>(bytes[i]));
  return notes;
}

// The server's inputs are listed under the names --input mic:DEVICE takes; a name that is
// not there is refused in one line; --input live without a JACK server is the microphone.
TEST_F(HostMic, InputsAreListedAndOpenedByName) {
  HostResult r = runHostProgram({"--list-inputs"}, env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("through pulseaudio"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmic:KantorixTestMic\n"), std::string::npos) << r.out;
  r = runHostProgram({"--input", "mic:KantorixTestMic", "--component", kComponent, "--no-editor",
                      "--duration", "0.3", "--output", dir + "/silent.wav"},
                     env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("input: microphone, 'KantorixTestMic' through pulseaudio"), std::string::npos)
      << r.out;
  EXPECT_EQ(readClip(dir + "/silent.wav").frames, static_cast<uint64_t>(0.3 * kRate));
  r = runHostProgram({"--input", "mic:No Such Device", "--component", kComponent, "--output", "none"}, env);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("cannot open 'No Such Device' for capture"), std::string::npos) << r.err;
  r = runHostProgram(
      {"--input", "live", "--component", kComponent, "--no-editor", "--duration", "0.2", "--output", "none"},
      env);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("input: microphone, the default input"), std::string::npos) << r.out;
}

// A3, C4 and E4 played into the sink: the take holds them sample for sample once aligned,
// and the trace holds notes 45, 48 and 52.
TEST_F(HostMic, CapturedTakeIsThePlayedFileAndTheTraceItsNotes) {
  const AudioClip played = melody({220.0, 261.6256, 329.6276}, 0.8);
  writeClip(dir + "/played.wav", played);
  AudioClip quiet;
  quiet.rate = kRate;
  quiet.channels = 1;
  quiet.frames = static_cast<uint64_t>(0.5 * kRate);
  quiet.samples.assign(quiet.frames, 0.0f);
  writeClip(dir + "/quiet.wav", quiet);

  HostChild host({"--input", "mic", "--component", kComponent, "--headless", "--output", dir + "/take.wav",
                  "--save-trace", dir + "/take.kxf"},
                 env);
  ASSERT_TRUE(host.waitForOutput("rendering in real time"));
  play(dir + "/played.wav");
  // What was played has passed the sink once this has too; the monitor hands it on at once.
  play(dir + "/quiet.wav");
  host.signal(SIGINT);
  HostResult r = host.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("input: microphone, the default input through pulseaudio"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("microphone overruns: "), std::string::npos) << r.out;

  const AudioClip take = readClip(dir + "/take.wav");
  ASSERT_EQ(take.channels, 1u);
  const long long at = firstSound(take), from = firstSound(played);
  ASSERT_GE(at, 0) << "nothing captured\n" << r.out;
  const long long length = static_cast<long long>(played.frames) - from - static_cast<long long>(0.7 * kRate);
  ASSERT_LE(at + length, static_cast<long long>(take.frames)) << "the take ends before the played notes do";
  float worst = 0;
  for (long long i = 0; i < length; ++i)
    worst = std::max(worst, std::fabs(take.sample(at + i, 0) - played.sample(from + i, 0)));
  EXPECT_LT(worst, 1e-4f);

  const std::set<int> notes = traceNotes(dir + "/take.kxf");
  for (int n : {45, 48, 52}) EXPECT_TRUE(notes.count(n)) << "note " << n << " is not in the trace";
}

// A microphone that goes away mid-take (unplugged, its server gone) ends the run with a word:
// SDL then feeds the capture silence, which was recorded as the take went on, with no underrun.
TEST_F(HostMic, AMicrophoneThatGoesAwayEndsTheTakeWithItsReason) {
  const std::string name = "KantorixGoneMic";
  FILE* load = popen(("PULSE_SERVER='" + pulse +
                      "' pactl load-module module-null-source source_name=" + name + " description=" + name)
                         .c_str(),
                     "r");
  ASSERT_NE(load, nullptr);
  char module[32] = "";
  const bool loaded = std::fgets(module, sizeof module, load) != nullptr;
  ASSERT_EQ(pclose(load), 0);
  ASSERT_TRUE(loaded);
  HostChild host(
      {"--input", "mic:" + name, "--component", kComponent, "--no-editor", "--output", dir + "/take.wav"},
      env);
  ASSERT_TRUE(host.waitForOutput("rendering in real time"));
  const std::string unload = "PULSE_SERVER='" + pulse + "' pactl unload-module " + std::string(module);
  ASSERT_EQ(std::system(unload.c_str()), 0) << unload;
  // Without the check the run goes on for ever; a bound keeps the failure short.
  const bool said = host.waitForAnyOutput("the microphone went away during the run", 20);
  if (!said) host.signal(SIGINT);
  HostResult r = host.wait();
  EXPECT_TRUE(said) << r.err << r.out;
  EXPECT_EQ(r.exitStatus, 1) << r.err << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/take.wav")) << "the take is discarded, as when JACK goes";
}

}  // namespace
