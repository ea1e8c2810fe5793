// The LV2 plug-in in a host of the test's own: pass-through to the bit at any rate and block
// length (blocks beyond the announced limit are sliced), in place or not; control changes
// reach the unit; what it cannot run is refused with a logged line. In the rtsan build, run()
// is checked by the RealtimeSanitizer throughout (the plug-in's run is KX_NONBLOCKING).
#include "CommaDecimalLocale.h"
#include "LV2Rig.h"

#include <gtest/gtest.h>

#include <AudioUnit/AudioUnit.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kantorix_lv2::audioInputPort;
using kantorix_lv2::audioOutputPort;
using kantorix_lv2::kLatencyPort;

// Host-side storage for the control and latency ports. A parameter's id is also its port index,
// and connect() hands out the addresses of the members, so a Ports object must stay where it is
// for as long as the rig runs.
struct Ports {
  float controls[kKantorixNumberOfParameters];
  // Starts away from 0, so a later reading of 0 shows that the plug-in wrote the port.
  float latency = 123;
  Ports() {
    for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) controls[id] = KantorixParameterDefault(id);
  }
  void connect(LV2Rig& rig) {
    for (uint32_t id = 0; id < kKantorixNumberOfParameters; ++id) rig.connect(id, &controls[id]);
    rig.connect(kLatencyPort, &latency);
  }
};

// Counts the unit's tap blocks: the audio went through the unit, not around it.
struct TapCounter {
  uint64_t blocks = 0;
  static void tap(void* self, const float*, uint32_t) { ++static_cast<TapCounter*>(self)->blocks; }
  // The user data goes in before the callback, so tap() has its counter from the first call. The
  // unit is given the address of this object, which therefore has to outlive the rendering.
  void install(AudioUnit unit) {
    TapCallback callback = &TapCounter::tap;
    void* userData = this;
    AudioUnitSetProperty(unit, kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &userData,
                         sizeof userData);
    AudioUnitSetProperty(unit, kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &callback,
                         sizeof callback);
  }
};

float unitParameter(AudioUnit unit, AudioUnitParameterID id) {
  // If the call fails and leaves v alone, NaN equals no expected value and the comparison in the
  // test fails.
  AudioUnitParameterValue v = NAN;
  AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
  return v;
}

// One host setup for the pass-through test. The entries of blocks may exceed maxBlock on purpose:
// with 64 announced, a run of 1000 frames is more than 15 times the limit.
struct PassCase {
  const char* name;
  const char* variant;
  uint32_t channels;
  double rate;
  int32_t maxBlock;              // announced; 0 none
  std::vector<uint32_t> blocks;  // the host's run() lengths, in turn
  bool inPlace;
};

TEST(LV2Plugin, PassesAudioThroughBitForBit) {
  const PassCase cases[] = {
      {"mono 44.1 kHz, blocks within the limit", "mono", 1, 44100, 256, {256, 256, 17, 1, 200}, false},
      {"mono 96 kHz, blocks past the announced limit", "mono", 1, 96000, 64, {1000, 64, 65, 3000}, false},
      {"stereo 44.1 kHz, no limit announced, long blocks", "stereo", 2, 44100, 0, {5000, 8192, 4097}, false},
      {"stereo 96 kHz in place, past the limit", "stereo", 2, 96000, 128, {512, 129, 1}, true},
      {"mono 8 kHz in place", "mono", 1, 8000, 0, {100, 4096, 4097}, true},
      {"stereo 192 kHz", "stereo", 2, 192000, 1024, {1024, 1023, 2049}, false},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    LV2Rig rig(c.variant, {c.rate, c.maxBlock, true});
    ASSERT_TRUE(rig.instantiated()) << rig.logText();
    Ports ports;
    ports.connect(rig);
    size_t total = 0;
    // The signal is as long as all the runs together: 256 + 256 + 17 + 1 + 200 gives 730 frames in
    // the first case.
    for (uint32_t b : c.blocks) total += b;
    std::vector<std::vector<float>> input, output;
    for (uint32_t ch = 0; ch < c.channels; ++ch) {
      input.push_back(testSignal(total, 7 + ch));
      // In place, the output buffer starts as a copy and serves both ports, while input keeps the
      // untouched reference. Otherwise it is filled with 99, which testSignal never produces, so a
      // sample left unwritten shows up as a difference.
      output.push_back(c.inPlace ? input.back() : std::vector<float>(total, 99.0f));
    }
    rig.activate();
    TapCounter taps;
    // Installed before the first run, so that the count covers the whole signal.
    taps.install(rig.unit());
    size_t at = 0;
    for (uint32_t frames : c.blocks) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        // The ports are moved forward before each run, as a host may do between cycles. In the
        // first case the third run, of 17 frames, starts at frame 512.
        rig.connect(audioInputPort(ch), (c.inPlace ? output[ch].data() : input[ch].data()) + at);
        rig.connect(audioOutputPort(c.channels, ch), output[ch].data() + at);
      }
      rig.run(frames);
      at += frames;
    }
    rig.deactivate();
    EXPECT_EQ(ports.latency, 0.0f) << "the latency is reported as 0";
    // memcmp compares the bits, so a lost sign of zero or a denormal flushed to zero counts as a
    // difference, which a comparison of float values would miss for the zeros.
    for (uint32_t ch = 0; ch < c.channels; ++ch)
      EXPECT_EQ(std::memcmp(input[ch].data(), output[ch].data(), total * sizeof(float)), 0)
          << "channel " << ch;
    // Equal samples alone do not prove that the unit took part, so the log and the tap count are
    // checked too. The expected count follows from the rate and the total length, not from how the
    // host cut the runs.
    EXPECT_EQ(rig.logText().find("unrendered"), std::string::npos) << rig.logText();
    EXPECT_EQ(taps.blocks, KantorixTapBlocks(c.rate, total));
  }
}

// Both instances are alive and active at once, at different rates and channel counts. Each buffer
// has its own seed, so audio that crossed from one instance or channel to another could not match.
TEST(LV2Plugin, TwoInstancesAtTwoRatesKeepTheirOwnAudio) {
  LV2Rig a("mono", {44100, 0, true}), b("stereo", {96000, 0, true});
  ASSERT_TRUE(a.instantiated() && b.instantiated()) << a.logText() << b.logText();
  Ports pa, pb;
  pa.connect(a);
  pb.connect(b);
  std::vector<float> inA = testSignal(3000, 1), outA(3000), inB0 = testSignal(3000, 2),
                     inB1 = testSignal(3000, 3), outB0(3000), outB1(3000);
  a.connect(audioInputPort(0), inA.data());
  a.connect(audioOutputPort(1, 0), outA.data());
  b.connect(audioInputPort(0), inB0.data());
  b.connect(audioInputPort(1), inB1.data());
  b.connect(audioOutputPort(2, 0), outB0.data());
  b.connect(audioOutputPort(2, 1), outB1.data());
  a.activate();
  b.activate();
  a.run(3000);
  b.run(3000);
  EXPECT_EQ(outA, inA);
  EXPECT_EQ(std::memcmp(outB0.data(), inB0.data(), 3000 * 4), 0);
  EXPECT_EQ(std::memcmp(outB1.data(), inB1.data(), 3000 * 4), 0);
  a.deactivate();
  b.deactivate();
}

// Runs the same steps against a host that offers the worker feature and one that does not, since
// the path of a control change to the unit differs between them.
TEST(LV2Plugin, ControlChangesReachTheUnit) {
  for (bool worker : {true, false}) {
    SCOPED_TRACE(worker ? "through the host's worker" : "a host without a worker");
    LV2Rig rig("stereo", {48000, 512, worker});
    ASSERT_TRUE(rig.instantiated()) << rig.logText();
    Ports ports;
    ports.connect(rig);
    // Silent buffers, processed in place: only the controls matter here.
    std::vector<float> l(512), r(512);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      rig.connect(audioInputPort(ch), ch ? r.data() : l.data());
      rig.connect(audioOutputPort(2, ch), ch ? r.data() : l.data());
    }
    // What the ports hold when the host activates reaches the unit at once.
    ports.controls[kParam_Octave] = 6;
    rig.activate();
    EXPECT_EQ(unitParameter(rig.unit(), kParam_Octave), 6.0f);

    // The host just writes to the port memory. The plug-in can notice the new values only when it
    // is called next.
    ports.controls[kParam_ReferencePitch] = 442;
    ports.controls[kParam_SoundBack] = 1;
    rig.run(512);
    // The rig queues what run() schedules, and the unit gets it in this call. Without the schedule
    // feature the queue stays empty, hence 0.
    EXPECT_EQ(rig.deliverWork(), worker ? 1 : 0) << "both changes in one message";
    // Without a worker, run() never takes the unit's parameter lock: the change waits for
    // deactivate.
    if (!worker) {
      // Still the old pitch after run(). The deactivate and activate below bring in the 442, and
      // leave the rig active for the runs that follow.
      EXPECT_EQ(unitParameter(rig.unit(), kParam_ReferencePitch), 440.0f);
      rig.deactivate();
      rig.activate();
    }
    EXPECT_EQ(unitParameter(rig.unit(), kParam_ReferencePitch), 442.0f);
    EXPECT_EQ(unitParameter(rig.unit(), kParam_SoundBack), 1.0f);
    if (worker) {
      EXPECT_NE(rig.logText().find("reference_pitch = 442: Reference Pitch is 442 in the unit"),
                std::string::npos)
          << rig.logText();
    }

    // Unchanged ports are not handed on again; what is not a number never reaches the unit.
    rig.run(512);
    // The ports hold the same values as in the run before, so no message may be queued.
    EXPECT_EQ(rig.deliverWork(), 0);
    ports.controls[kParam_SoundBackDelay] = NAN;
    ports.controls[kParam_SoundBackThreshold] = std::numeric_limits<float>::infinity();
    rig.run(512);
    // The number of messages is left unchecked: what counts is that the unit keeps its defaults.
    rig.deliverWork();
    EXPECT_EQ(unitParameter(rig.unit(), kParam_SoundBackDelay),
              KantorixParameterDefault(kParam_SoundBackDelay));
    EXPECT_EQ(unitParameter(rig.unit(), kParam_SoundBackThreshold),
              KantorixParameterDefault(kParam_SoundBackThreshold));
    rig.deactivate();
  }
}

TEST(LV2Plugin, RefusesWhatItCannotRun) {
  const std::string noComponent = std::string(KANTORIX_BINARY_DIR) + "/tests/plugins/lv2";
  struct Case {
    const char* name;
    LV2Rig::Setup setup;
    std::string logged;
  } cases[] = {
      {"a rate above the unit's limit",
       {2e6, 0, true},
       "the unit refuses a sample rate of 2e+06 Hz with 1 channel ("},
      {"a rate that is no number",
       {NAN, 0, true},
       "the unit refuses a sample rate of nan Hz with 1 channel ("},
      {"a negative rate", {-44100, 0, true}, "the unit refuses a sample rate of -44100 Hz with 1 channel ("},
      {"a bundle with no component beside it",
       {44100, 0, true, noComponent},
       // Where it looked, so that a bundle copied away from its component says where to put it.
       "no KantorixAU.component at " + std::string(KANTORIX_BINARY_DIR) +
           "/tests/audio-units/KantorixAU.component or " + KANTORIX_BINARY_DIR +
           "/tests/plugins/KantorixAU.component, where the bundle '" + noComponent + "/' looks for it"},
  };
  for (const Case& c : cases) {
    LV2Rig rig("mono", c.setup);
    EXPECT_FALSE(rig.instantiated()) << c.name;
    EXPECT_NE(rig.logText().find(c.logged), std::string::npos) << c.name << ": " << rig.logText();
  }
}

// A host that set the user's locale (GTK and Qt hosts do) still gets numbers with a decimal
// point in the plug-in's log lines.
TEST(LV2Plugin, LogsNumbersWithADecimalPointInAnyLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(comma);
  LV2Rig rig("mono", {-0.5, 0, true});
  EXPECT_FALSE(rig.instantiated());
  EXPECT_NE(rig.logText().find("the unit refuses a sample rate of -0.5 Hz"), std::string::npos)
      << comma.name() << ": " << rig.logText();
}

// Controls and latency are connected, the audio ports are not. The latency going from 123 to 0
// shows that the plug-in did its work all the same.
TEST(LV2Plugin, RunsWithAudioPortsNotConnected) {
  LV2Rig rig("mono", {44100, 0, true});
  ASSERT_TRUE(rig.instantiated()) << rig.logText();
  Ports ports;
  ports.connect(rig);
  rig.activate();
  rig.run(256);  // nothing to read or write: nothing is touched
  EXPECT_EQ(ports.latency, 0.0f);
  rig.deactivate();
}

}  // namespace
