// The Audio Unit host library against the real KantorixAU bundle of the build tree: finding
// and opening it both ways, rendering every layout with every frame schedule (the output the
// input bit for bit, the tap the exact mono average in blocks of the contract's length),
// parameters with notification, presets, the editor's location, and teardown.
#include <AUHost/AUHost.h>

#include "KantorixContract.h"

#include <CoreFoundation/CFHelpers.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs the host library against the built component, from finding the bundle to reading the
// editor's location. Most of the tests open the bundle by path through kantorixComponent and then
// a unit by its description; where audio is rendered, format and frame limit are set and a
// renderer attached before the unit is initialised. The render test sends noise through the unit
// in slices while a callback collects the tap, then compares both with the signal it generated.
// Parameter, preset and location tests use a unit that is open but not initialised.
const std::string kBundle = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";
constexpr AudioComponentDescription kKantorix{kAudioUnitType_Effect, auhost::fourCC("Kptr"),
                                              auhost::fourCC("Kntx"), 0, 0};

// Opens the bundle by path and returns what was found. Tests that open a unit by kKantorix call it
// first for its effect and drop the result. The check is an EXPECT because gtest's ASSERT macros
// return without a value and so cannot stand in a function that returns one.
auhost::ComponentInfo kantorixComponent() {
  auhost::ComponentInfo info;
  const std::string problem = auhost::openBundle(kBundle, kAudioUnitType_Effect, &info);
  EXPECT_EQ(problem, "");
  return info;
}

TEST(AUHostFind, OpensTheBundleByPathWithItsDescription) {
  auhost::ComponentInfo info = kantorixComponent();
  ASSERT_NE(info.component, nullptr);
  EXPECT_EQ(auhost::codesText(info.description), "aufx/Kptr/Kntx");
  EXPECT_EQ(info.name, "Kantorix: KantorixAU");
  EXPECT_EQ(auhost::versionText(info.version), "2.2.1");
  struct stat a {
  }, b{};
  ASSERT_EQ(stat(info.bundlePath.c_str(), &a), 0);
  ASSERT_EQ(stat(kBundle.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino) << info.bundlePath;
  // Registering the same bundle again finds the same component, not a second one.
  EXPECT_EQ(kantorixComponent().component, info.component);
  EXPECT_EQ(auhost::findComponents(kKantorix).size(), 1u);
}

struct BundleRefusal {
  const char* name;
  std::string path;
  std::string problem;
};

TEST(AUHostFind, RefusesWhatIsNoComponentBundle) {
  // These rely on the trees: nothing by the first name in the build tree, README.md and docs
  // present in the source tree. The folder stays out of the table since its message is matched in
  // parts, not as a whole.
  const std::string nothing = std::string(KANTORIX_BINARY_DIR) + "/no-such.component";
  const std::string file = std::string(KANTORIX_SOURCE_DIR) + "/README.md";
  const std::string folder = std::string(KANTORIX_SOURCE_DIR) + "/docs";
  const BundleRefusal rows[] = {
      {"missing", nothing, "there is nothing at '" + nothing + "'"},
      {"plain_file", file,
       "'" + file +
           "' is not a component bundle: a bundle is a directory X.component holding Contents/Info.plist"},
  };
  for (const auto& row : rows) {
    auhost::ComponentInfo info;
    EXPECT_EQ(auhost::openBundle(row.path, kAudioUnitType_Effect, &info), row.problem) << row.name;
    EXPECT_EQ(info.component, nullptr) << row.name;
  }
  auhost::ComponentInfo info;
  const std::string problem = auhost::openBundle(folder, kAudioUnitType_Effect, &info);
  EXPECT_EQ(problem.rfind("'" + folder + "' is not a component bundle", 0), 0u) << problem;
  // What to fix, not a bare status number.
  EXPECT_NE(problem.find("no readable Contents/Info.plist with an AudioComponents entry"), std::string::npos)
      << problem;
}

TEST(AUHostFind, NamesFourCharacterCodesAndVersions) {
  EXPECT_EQ(auhost::fourCharText(auhost::fourCC("aufx")), "aufx");
  EXPECT_EQ(auhost::fourCharText(0x41000142), "A??B");
  // Minor and patch take the low two bytes and major stands above them: 0x00FF0A00 splits into
  // 0x00FF, 0x0A and 0x00, so the text is 255.10.0.
  EXPECT_EQ(auhost::versionText(0x00020201), "2.2.1");
  EXPECT_EQ(auhost::versionText(0x00FF0A00), "255.10.0");
}

TEST(AUHostUnit, OpensThroughEitherEntryPointByComponentOrDescription) {
  kantorixComponent();
  for (auto entry : {auhost::EntryPoint::factory, auhost::EntryPoint::component}) {
    auhost::Unit unit;
    ASSERT_EQ(unit.open(kKantorix, entry), noErr) << auhost::entryName(entry);
    // Asks the instance itself how it was made, so taking the other entry point would fail here
    // although opening worked.
    EXPECT_EQ(KXAudioComponentInstanceGetEntryKind(unit.get()), auhost::entryKind(entry));
    EXPECT_EQ(unit.setFloatFormat({48000, 2, true}), noErr);
    EXPECT_EQ(unit.setMaximumFrames(1024), noErr);
    EXPECT_EQ(unit.maximumFrames(), 1024u);
    EXPECT_EQ(unit.initialize(), noErr);
    EXPECT_TRUE(unit.initialized());
    EXPECT_EQ(unit.reset(), noErr);
  }
  auhost::Unit none;
  EXPECT_EQ(none.open(AudioComponentDescription{kAudioUnitType_Effect, auhost::fourCC("None"), 0, 0, 0}),
            kAudioUnitErr_NoConnection);
  EXPECT_FALSE(none);
}

TEST(AUHostUnit, MovesOwnershipAndDisposesOnce) {
  kantorixComponent();
  auhost::Unit a;
  ASSERT_EQ(a.open(kKantorix), noErr);
  ASSERT_EQ(a.initialize(), noErr);
  // The raw handle identifies the one instance as it passes from a to b to c. Comparing it shows
  // that a move hands over the instance, initialised state included, instead of opening a new one.
  AudioUnit raw = a.get();
  auhost::Unit b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  EXPECT_TRUE(b.initialized());
  auhost::Unit c;
  ASSERT_EQ(c.open(kKantorix), noErr);
  c = std::move(b);  // disposes c's own instance first
  EXPECT_EQ(c.get(), raw);
  c.close();
  EXPECT_FALSE(c);
  EXPECT_FALSE(c.initialized());
  c.close();  // nothing left to dispose
}

// ---- Rendering: one table of layouts and frame schedules

// Records every tap block the unit hands over. [render thread] appends into storage sized
// beforehand.
struct TapLog {
  std::vector<float> samples;
  std::vector<UInt32> lengths;
  size_t used = 0;
  size_t blocks = 0;
  static void record(void* self, const float* block, uint32_t frames) {
    auto* log = static_cast<TapLog*>(self);
    // A block that does not fit is dropped whole, with the counts unchanged. Growing the vectors
    // here would allocate on the render thread.
    if (log->used + frames > log->samples.size() || log->blocks >= log->lengths.size()) return;
    std::memcpy(log->samples.data() + log->used, block, frames * sizeof(float));
    log->used += frames;
    log->lengths[log->blocks++] = frames;
  }
};

// How many frames a render call asks for. TapLength is turned into a number in the test, since it
// depends on the row's sample rate; it makes the ends of calls fall on the ends of tap blocks.
enum class Schedule { Fixed512, OneFrame, Maximum, Random, TapLength };

// One layout with its way of feeding input. shareFirstBuffer changes what is expected: channel 0
// feeds the other channels too, so the outputs repeat it and the tap averages one channel.
struct RenderCase {
  const char* name;
  Float64 rate;
  UInt32 channels;
  bool interleaved;
  bool inPlace;
  bool shareFirstBuffer;
  bool inputProc;  // the input from an input procedure instead of render()'s arguments
  Schedule schedule;
};

class AUHostRender : public ::testing::TestWithParam<RenderCase> {};

// Input handed out by an input procedure, from a planar signal at a running position.
struct SignalSource {
  // Borrowed, and null until the test has generated its signal; it has to be set before the first
  // render call.
  const std::vector<std::vector<float>>* signal;
  UInt32 channels;
  bool interleaved;
  size_t position = 0;
  static OSStatus supply(void* refCon, UInt32 frames, AudioBufferList* data) KX_NONBLOCKING {
    auto* self = static_cast<SignalSource*>(refCon);
    // Planar data has a buffer per channel, so b picks the channel. Interleaved data puts the
    // channels side by side in one buffer: with 4 channels, frame 2 starts at index 8.
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
      auto* out = static_cast<float*>(data->mBuffers[b].mData);
      if (!out) return kAudioUnitErr_NoConnection;
      for (UInt32 k = 0; k < frames; ++k) {
        if (self->interleaved) {
          for (UInt32 c = 0; c < self->channels; ++c)
            out[k * self->channels + c] = (*self->signal)[c][self->position + k];
        } else {
          out[k] = (*self->signal)[b][self->position + k];
        }
      }
    }
    // Moves on after the buffers are filled. Advancing inside the loop would give the second
    // planar channel later frames than the first.
    self->position += frames;
    return noErr;
  }
};

TEST_P(AUHostRender, OutputIsTheInputAndTheTapItsMonoAverage) {
  const RenderCase& row = GetParam();
  const UInt32 maximum = 4096;
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  ASSERT_EQ(unit.setFloatFormat({row.rate, row.channels, row.interleaved}), noErr) << row.name;
  ASSERT_EQ(unit.setMaximumFrames(maximum), noErr);
  ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, row.inPlace ? 1 : 0), noErr);
  auhost::Renderer renderer(unit.get(), {row.channels, row.interleaved, maximum, row.shareFirstBuffer});
  SignalSource source{nullptr, row.channels, row.interleaved};
  ASSERT_EQ(row.inputProc ? renderer.attach(&SignalSource::supply, &source) : renderer.attach(), noErr);
  ASSERT_EQ(unit.initialize(), noErr) << row.name;
  ASSERT_EQ(unit.reset(), noErr);  // the tap takes the stream's rate at the reset

  const UInt32 tap = KantorixTapLength(row.rate);
  // Three whole blocks and about a third of a fourth, so the unit must hand over three and keep
  // the rest. With a block of 900 frames total would be 3000, and the last 300 frames would not
  // reach the callback.
  const size_t total = 3 * tap + tap / 3;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1, 1);
  std::vector<std::vector<float>> signal(row.channels, std::vector<float>(total + maximum));
  for (auto& channel : signal)
    for (size_t k = 0; k < total; ++k) channel[k] = noise(random);
  source.signal = &signal;
  // Sized for the whole signal and 16 blocks up front because record does not grow the vectors.
  // The unit is given the address of log as user data, so log must stay where it is while
  // rendering.
  TapLog log{std::vector<float>(total), std::vector<UInt32>(16)};
  ASSERT_EQ(unit.setProperty(kKantorixProperty_Callback, &TapLog::record), noErr);
  ASSERT_EQ(unit.setProperty(kKantorixProperty_CallbackUserData, static_cast<void*>(&log)), noErr);

  std::vector<std::vector<float>> output(row.channels, std::vector<float>(total + maximum));
  std::vector<float> interleavedIn(size_t(maximum) * row.channels), interleavedOut(interleavedIn.size());
  std::uniform_int_distribution<UInt32> randomFrames(1, maximum);
  size_t done = 0;
  while (done < total) {
    UInt32 frames = 512;
    switch (row.schedule) {
      case Schedule::Fixed512:
        break;
      case Schedule::OneFrame:
        frames = 1;
        break;
      case Schedule::Maximum:
        frames = maximum;
        break;
      case Schedule::Random:
        frames = randomFrames(random);
        break;
      case Schedule::TapLength:
        frames = tap;
        break;
    }
    // Cuts the last call to what is left. With 3000 frames in calls of 512, five calls make 2560
    // and the sixth asks for 440, so total is met exactly whatever the schedule.
    frames = UInt32(std::min<size_t>(frames, total - done));
    std::vector<const float*> in;
    std::vector<float*> out;
    if (row.interleaved) {
      for (UInt32 k = 0; k < frames; ++k)
        for (UInt32 c = 0; c < row.channels; ++c)
          interleavedIn[size_t(k) * row.channels + c] = signal[c][done + k];
      in = {interleavedIn.data()};
      out = {interleavedOut.data()};
    } else {
      for (UInt32 c = 0; c < row.channels; ++c) {
        in.push_back(signal[row.shareFirstBuffer ? 0 : c].data() + done);
        out.push_back(output[c].data() + done);
      }
    }
    // With an input procedure the arguments carry no input; the samples come from source, whose
    // own position has to keep step with done.
    ASSERT_EQ(renderer.render(frames, row.inputProc ? nullptr : in.data(), out.data()), noErr)
        << row.name << " at frame " << done;
    if (row.interleaved)
      for (UInt32 k = 0; k < frames; ++k)
        for (UInt32 c = 0; c < row.channels; ++c)
          output[c][done + k] = interleavedOut[size_t(k) * row.channels + c];
    done += frames;
  }
  EXPECT_EQ(renderer.sampleTime(), Float64(total));

  for (UInt32 c = 0; c < row.channels; ++c) {
    const auto& expected = signal[row.shareFirstBuffer ? 0 : c];
    // memcmp demands identical bits, where a float comparison would accept -0 for 0.
    ASSERT_EQ(std::memcmp(output[c].data(), expected.data(), total * sizeof(float)), 0)
        << row.name << ": channel " << c << " is not its input";
  }
  // The tap: three whole blocks, the average of the distinct input channels.
  ASSERT_EQ(log.blocks, 3u) << row.name;
  for (size_t b = 0; b < log.blocks; ++b) EXPECT_EQ(log.lengths[b], tap) << row.name;
  // A shared buffer counts once in the average, however many channels refer to it: with two
  // channels the mean is channel 0 itself.
  const UInt32 distinct = row.shareFirstBuffer ? 1 : row.channels;
  for (size_t k = 0; k < log.used; ++k) {
    float sum = 0;
    for (UInt32 c = 0; c < distinct; ++c) sum += signal[c][k];
    const float mean = distinct == 1 ? sum : sum / float(distinct);
    // Tap frame k is compared with signal frame k, so a gap or repeat between blocks shows up as
    // well. The small tolerance leaves room for rounding in the average.
    ASSERT_NEAR(log.samples[k], mean, 1e-6f) << row.name << " tap frame " << k;
  }
  // log is declared after unit and so destroyed before it; the callback is taken away first, while
  // its user data still exists.
  unit.setProperty(kKantorixProperty_Callback, static_cast<void*>(nullptr));
}

// The flags in a row are interleaved, inPlace, shareFirstBuffer and inputProc, in that order. The
// name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    LayoutsAndSchedules, AUHostRender,
    ::testing::Values(
        RenderCase{"mono_44k1_512", 44100, 1, false, true, false, false, Schedule::Fixed512},
        RenderCase{"mono_8k_one_frame", 8000, 1, false, true, false, false, Schedule::OneFrame},
        RenderCase{"stereo_48k_random", 48000, 2, false, false, false, false, Schedule::Random},
        RenderCase{"stereo_48k_interleaved_random", 48000, 2, true, true, false, false, Schedule::Random},
        RenderCase{"stereo_96k_shared_buffer", 96000, 2, false, false, true, false, Schedule::Maximum},
        RenderCase{"three_22k05_tap_length", 22050, 3, false, true, false, false, Schedule::TapLength},
        RenderCase{"eight_192k_interleaved_max", 192000, 8, true, false, false, false, Schedule::Maximum},
        RenderCase{"eight_44k1_separate_random", 44100, 8, false, false, false, false, Schedule::Random},
        RenderCase{"mono_44k1_input_proc", 44100, 1, false, false, false, true, Schedule::Random},
        RenderCase{"four_48k_interleaved_input_proc", 48000, 4, true, false, false, true,
                   Schedule::Fixed512}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls at the limit and one frame past it: 256 frames pass and 257 are refused. The buffers hold
// 512, so the longer request still lies within them.
TEST(AUHostRenderLimits, MoreFramesThanTheMaximumFailWithTheUnitsStatus) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  ASSERT_EQ(unit.setFloatFormat({44100, 1, false}), noErr);
  ASSERT_EQ(unit.setMaximumFrames(256), noErr);
  auhost::Renderer renderer(unit.get(), {1, false, 256});
  ASSERT_EQ(renderer.attach(), noErr);
  ASSERT_EQ(unit.initialize(), noErr);
  std::vector<float> in(512, 0.25f), out(512, 0.0f);
  const float* inputs[] = {in.data()};
  float* outputs[] = {out.data()};
  EXPECT_EQ(renderer.render(256, inputs, outputs), noErr);
  EXPECT_EQ(out[255], 0.25f);
  EXPECT_EQ(renderer.render(257, inputs, outputs), kAudioUnitErr_TooManyFramesToProcess);
  // The time stamp moves on all the same: the next call is a new slice, not a retry.
  EXPECT_EQ(renderer.sampleTime(), 513.0);
}

// ---- Parameters

struct Heard {
  std::vector<std::pair<AudioUnitParameterID, Float32>> values;
  static void listener(void* self, void*, const AudioUnitParameter* p, AudioUnitParameterValue v) {
    static_cast<Heard*>(self)->values.emplace_back(p->mParameterID, v);
  }
};

TEST(AUHostParameters, InfoMatchesTheContractTable) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  std::vector<AudioUnitParameterID> ids = unit.parameterList();
  ASSERT_EQ(ids.size(), size_t(kKantorixNumberOfParameters));
  for (const auto& row : kKantorixParameterTable) {
    // The IDs double as positions in the list: the entry at index row.id must be that ID, which
    // requires a list in ID order without gaps.
    EXPECT_EQ(ids[row.id], row.id);
    AudioUnitParameterInfo info{};
    ASSERT_EQ(unit.parameterInfo(row.id, &info), noErr) << row.name;
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(KXStringFromCF(info.cfNameString), row.name);
    EXPECT_EQ(info.unit, AudioUnitParameterUnit(row.unit)) << row.name;
    EXPECT_EQ(info.minValue, row.minValue) << row.name;
    EXPECT_EQ(info.maxValue, row.maxValue) << row.name;
    EXPECT_EQ(info.defaultValue, row.defaultValue) << row.name;
    EXPECT_EQ(unit.parameter(row.id), row.defaultValue) << row.name;
  }
  AudioUnitParameterInfo info{};
  // IDs run from 0, so the number of parameters is the first one past the end. The second argument
  // of parameter() comes back for an ID the unit does not have, here -7.
  EXPECT_EQ(unit.parameterInfo(kKantorixNumberOfParameters, &info), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(unit.parameter(kKantorixNumberOfParameters, -7.0f), -7.0f);
}

TEST(AUHostParameters, NotifyingSetsReachListenersAndPlainSetsDoNot) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  Heard heard;
  AUParameterListenerRef listener = nullptr;
  // Bound to this thread's run loop, so notifications wait until the loop is run below and arrive
  // on this thread, with no lock needed around heard.
  ASSERT_EQ(
      AUListenerCreate(&Heard::listener, &heard, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode, 0, &listener),
      noErr);
  AudioUnitParameter octave{unit.get(), kParam_Octave, kAudioUnitScope_Global, 0};
  ASSERT_EQ(AUListenerAddParameter(listener, nullptr, &octave), noErr);

  EXPECT_EQ(unit.setParameter(kParam_Octave, 6), noErr);
  EXPECT_EQ(unit.setParameterNotifying(kParam_Octave, 2), noErr);
  // The listener hears it from its run loop.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
  // A run may return after handling one source; a second gives a surplus notification the chance
  // to arrive before the count is checked.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
  ASSERT_EQ(heard.values.size(), 1u);
  EXPECT_EQ(heard.values[0].first, AudioUnitParameterID(kParam_Octave));
  EXPECT_EQ(heard.values[0].second, 2.0f);
  EXPECT_EQ(unit.parameter(kParam_Octave), 2.0f);
  // The sender itself is not told.
  EXPECT_EQ(unit.setParameterNotifying(kParam_Octave, 3, listener, nullptr), noErr);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
  EXPECT_EQ(heard.values.size(), 1u);
  EXPECT_EQ(AUListenerDispose(listener), noErr);
}

// ---- State

TEST(AUHostState, APresetRestoresTheParametersItWasSavedWith) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  ASSERT_EQ(unit.setParameter(kParam_ReferencePitch, 442), noErr);
  ASSERT_EQ(unit.setParameter(kParam_TraceSpeed, 0), noErr);
  OSStatus status = -1;
  std::vector<unsigned char> preset = unit.presetData(&status);
  ASSERT_EQ(status, noErr);
  ASSERT_FALSE(preset.empty());
  EXPECT_NE(std::string(preset.begin(), preset.end()).find("<plist"), std::string::npos);

  // A second instance starts from the defaults, which the pitch check confirms before the restore,
  // so 442 afterwards comes from the preset.
  auhost::Unit other;
  ASSERT_EQ(other.open(kKantorix, auhost::EntryPoint::component), noErr);
  EXPECT_EQ(other.parameter(kParam_ReferencePitch), KantorixParameterDefault(kParam_ReferencePitch));
  auhost::PresetResult result = other.restorePresetData(preset, kKantorix);
  ASSERT_TRUE(result) << int(result.problem);
  EXPECT_EQ(other.parameter(kParam_ReferencePitch), 442.0f);
  EXPECT_EQ(other.parameter(kParam_TraceSpeed), 0.0f);
}

struct PresetRefusal {
  const char* name;
  std::string text;
  auhost::PresetProblem problem;
};

TEST(AUHostState, RefusesWhatIsNoPresetOfThisUnit) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  // Saved before the octave is set to 6, so the altered copy carries the earlier octave and a
  // restore that went through would write it back.
  std::vector<unsigned char> good = unit.presetData();
  std::string otherComponent(good.begin(), good.end());
  // Any other subtype names another component.
  const std::string subtype = "<integer>" + std::to_string(SInt32(kKantorix.componentSubType)) + "</integer>";
  // The codes stand in the preset as signed decimal numbers, which is why the search text goes
  // through SInt32.
  const size_t at = otherComponent.find(subtype);
  ASSERT_NE(at, std::string::npos) << otherComponent;
  otherComponent.replace(at, subtype.size(), "<integer>7</integer>");
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  const PresetRefusal rows[] = {
      {"empty", "", auhost::PresetProblem::notPropertyList},
      {"not_xml", "not a property list", auhost::PresetProblem::notPropertyList},
      {"array", head + "<array/></plist>", auhost::PresetProblem::notDictionary},
      {"no_codes", head + "<dict><key>name</key><string>x</string></dict></plist>",
       auhost::PresetProblem::noComponentCodes},
      {"other_component", otherComponent, auhost::PresetProblem::otherComponent},
  };
  unit.setParameter(kParam_Octave, 6);
  for (const auto& row : rows) {
    auhost::PresetResult result =
        unit.restorePresetData(std::vector<unsigned char>(row.text.begin(), row.text.end()), kKantorix);
    EXPECT_EQ(result.problem, row.problem) << row.name;
    EXPECT_EQ(unit.parameter(kParam_Octave), 6.0f) << row.name << " changed the unit";
  }
}

// ---- The editor's location

TEST(AUHostEditorLocation, IsTheEditorBundleInsideTheComponent) {
  kantorixComponent();
  auhost::Unit unit;
  ASSERT_EQ(unit.open(kKantorix), noErr);
  auhost::EditorLocation where = unit.locateEditor();
  EXPECT_EQ(where.problem, "");
  EXPECT_EQ(where.factoryClass, "KantorixCocoaUI");
  // The part before this depends on where the build tree lies, so the end of the path is compared.
  // The size check comes first, as a shorter path would make the subtraction wrap around and
  // substr throw.
  const std::string suffix = "/KantorixAU.component/Contents/Resources/KantorixCocoaUI.bundle";
  ASSERT_GE(where.bundlePath.size(), suffix.size());
  EXPECT_EQ(where.bundlePath.substr(where.bundlePath.size() - suffix.size()), suffix);
  EXPECT_EQ(auhost::locateEditor(nullptr).problem, "no unit is loaded");
}

}  // namespace
