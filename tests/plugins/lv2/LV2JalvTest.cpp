// The plug-in in jalv (console), a real LV2 host, on the test JACK server: fed and recorded by
// JACK clients of the test's own, in real time, with no xrun; a control set in jalv reaches
// the unit (the plug-in's worker reports the value it reads back from the unit).
#include "HostProcess.h"
#include "JackRig.h"
#include "LV2Rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string pluginURI(const char* variant) { return std::string(kantorix_lv2::kPluginURIBase) + variant; }

class LV2Jalv : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_SKIP_IN_FOREIGN_HOSTS_IF_THEY_CANNOT_LOAD_THIS_BUILD();
    const char* server = std::getenv("KANTORIX_TEST_JACK_SERVER");
    if (!server || !*server)
      GTEST_SKIP() << "KANTORIX_TEST_JACK_SERVER is not set: start the test JACK server "
                      "(source scripts/services.sh; start_test_services)";
    setenv("JACK_DEFAULT_SERVER", server, 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    env = foreignHostEnvironment();
    env.insert(env.end(), {std::string("JACK_DEFAULT_SERVER=") + server, "JACK_NO_AUDIO_RESERVATION=1",
                           std::string("LV2_PATH=") + KANTORIX_LV2_DIR});
  }
  std::vector<std::string> env;
};

// The test server's dummy driver may miss a period on a loaded machine whoever runs; a host
// that blocks in its process callback would xrun in every attempt, and a plug-in that changes
// the audio would differ in every attempt, so one clean attempt out of three shows the
// plug-in is not the cause.
TEST_F(LV2Jalv, RunsInRealTimeBitExactAndTakesControlChanges) {
  for (const char* variant : {"mono", "stereo"}) {
    SCOPED_TRACE(variant);
    const uint32_t channels = std::string(variant) == "mono" ? 1 : 2;
    std::string attempts;
    bool clean = false;
    for (int attempt = 1; attempt <= 3 && !clean; ++attempt) {
      const std::string name =
          "kx-jalv-" + std::to_string(getpid()) + "-" + variant + std::to_string(attempt);
      HostChild jalv("jalv", {"-t", "-x", "-n", name, pluginURI(variant)}, env);
      std::vector<std::vector<float>> signal;
      for (uint32_t c = 0; c < channels; ++c) signal.push_back(testSignal(48000 * 2, 11 + c));
      // Edge values make no sense to JACK's mixing: none here, every sample a new value.
      for (auto& s : signal)
        for (float& v : s) v = v * 0.5f + (v >= 0 ? 0.25f : -0.25f);
      JackRig jack(name + "-rig", signal, 48000 * 3);
      ASSERT_TRUE(jack.ok()) << jack.problem();
      const std::string in0 = name + (channels == 1 ? ":in" : ":in_left");
      ASSERT_TRUE(jack.waitForPort(in0)) << "jalv did not register " << in0;
      std::vector<std::string> ins, outs;
      for (uint32_t c = 0; c < channels; ++c) {
        const char* side = channels == 1 ? "" : c == 0 ? "_left" : "_right";
        ins.push_back(name + ":in" + side);
        outs.push_back(name + ":out" + side);
      }
      ASSERT_TRUE(jack.waitForPort(outs.back()));
      ASSERT_TRUE(jack.connect(ins, outs));
      jack.start();

      ASSERT_TRUE(jalv.sendInput("set reference_pitch 445\n"));
      EXPECT_TRUE(jalv.waitForAnyOutput("port reference_pitch = 445: Reference Pitch is 445 in the unit", 60))
          << "the control change did not reach the unit";
      EXPECT_TRUE(waitFor([&] { return jack.recorded() >= jack.signalFrames() + 48000 / 2; }, 120));
      jack.stop();
      const int xruns = jack.xruns();
      jalv.signal(SIGINT);
      HostResult r = jalv.wait();
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      // A cycle the server skips (an xrun) leaves a gap in the recording: the comparison to the
      // bit belongs to an attempt without one.
      bool exact = true;
      for (uint32_t c = 0; c < channels; ++c) {
        std::vector<float> recording(jack.recording(c).begin(), jack.recording(c).begin() + jack.recorded());
        const long long offset = findBitExact(recording, signal[c], signal[c].size());
        exact = exact && offset >= 0 && recording.size() - offset >= signal[c].size();
      }
      clean = xruns == 0 && exact;
      attempts += "attempt " + std::to_string(attempt) + ": " + std::to_string(xruns) + " xruns, output " +
                  (exact ? "" : "not ") + "the input to the bit\n";
    }
    EXPECT_TRUE(clean) << "no attempt without xruns and bit-exact:\n" << attempts;
  }
}

}  // namespace
