// The bundle as the LV2 tools see it: lv2_validate on the generated Turtle, lv2info listing
// both variants and their ports, lv2apply (lilv) and GStreamer's lv2 element running WAV
// files through each variant.
#include "AudioFiles.h"
#include "HostProcess.h"
#include "LV2Rig.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// An environment entry for the child process. It replaces the default search path, so the tools
// look in the build's LV2 folder and not among the plug-ins installed on the machine.
const std::string kLV2Path = std::string("LV2_PATH=") + KANTORIX_LV2_DIR;
const std::string kBundle = KANTORIX_LV2_BUNDLE_DIR;

std::string pluginURI(const char* variant) { return std::string(kantorix_lv2::kPluginURIBase) + variant; }

TEST(LV2Tools, TurtleIsValid) {
  HostResult r = runProgram("lv2_validate", {kBundle + "/manifest.ttl", kBundle + "/KantorixAU.ttl"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The summary is searched in both streams, so it does not matter which one the tool writes it
  // to.
  EXPECT_NE((r.out + r.err).find("Found 0 errors"), std::string::npos) << r.out << r.err;
}

TEST(LV2Tools, LV2InfoListsBothVariantsWithTheirPorts) {
  HostResult list = runProgram("lv2ls", {}, {kLV2Path});
  ASSERT_EQ(list.exitStatus, 0) << list.err;
  for (const kantorix_lv2::Variant& v : kantorix_lv2::kVariants) {
    SCOPED_TRACE(v.suffix);
    EXPECT_NE(list.out.find(pluginURI(v.suffix)), std::string::npos) << list.out;
    HostResult r = runProgram("lv2info", {pluginURI(v.suffix)}, {kLV2Path});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Name:              ") + v.name), std::string::npos) << r.out;
    // Hosts show the maker beside the name (Ardour: "by Unknown" without one).
    EXPECT_NE(r.out.find("Author:            The Kantorix developers"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Has latency:       yes, reported by port 9"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Class:  http://lv2plug.in/ns/extensions/ui#X11UI"), std::string::npos) << r.out;
    // Every parameter of the table, with its range and default, at its port.
    for (const KantorixParameterDescription& p : kKantorixParameterTable) {
      const std::string port = "Port " + std::to_string(p.id) + ":";
      const size_t at = r.out.find(port);
      ASSERT_NE(at, std::string::npos) << port;
      const std::string block = r.out.substr(at, r.out.find("Port ", at + port.size()) - at);
      EXPECT_NE(block.find(std::string("Symbol:      ") + p.symbol), std::string::npos) << block;
      EXPECT_NE(block.find(std::string("Name:        ") + p.name), std::string::npos) << block;
      char range[160];
      std::snprintf(range, sizeof range, "Minimum:     %f\n\t\tMaximum:     %f\n\t\tDefault:     %f",
                    static_cast<double>(p.minValue), static_cast<double>(p.maxValue),
                    static_cast<double>(p.defaultValue));
      EXPECT_NE(block.find(range), std::string::npos) << block;
      for (uint32_t i = 0; i < p.valueLabelCount; ++i)
        EXPECT_NE(block.find(std::string("\"") + p.valueLabels[i] + "\""), std::string::npos) << block;
    }
    const std::string lastAudio = "Port " + std::to_string(kantorix_lv2::portCount(v.channels) - 1) + ":";
    EXPECT_NE(r.out.find(lastAudio), std::string::npos);
    EXPECT_EQ(r.out.find("Port " + std::to_string(kantorix_lv2::portCount(v.channels)) + ":"),
              std::string::npos);
  }
}

class LV2Apply : public ::testing::Test {
 protected:
  void SetUp() override {
    KX_SKIP_IN_FOREIGN_HOSTS_IF_THEY_CANNOT_LOAD_THIS_BUILD();
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }
  std::string dir;
};

TEST_F(LV2Apply, OutputIsTheInputBitForBit) {
  struct Case {
    const char* variant;
    unsigned channels;
    double rate;
  } cases[] = {{"mono", 1, 44100}, {"mono", 1, 96000}, {"stereo", 2, 44100}, {"stereo", 2, 96000}};
  for (const Case& c : cases) {
    // Labels the trace and keeps the files of the cases apart, for instance mono-44100-in.wav.
    const std::string name = std::string(c.variant) + "-" + std::to_string(static_cast<int>(c.rate));
    SCOPED_TRACE(name);
    AudioClip in = sungNote(220, c.rate, c.channels, 1.5);
    // Sample values a pass-through must keep exactly, beside the sung note.
    const std::vector<float> edges = testSignal(in.samples.size() / 4, c.channels);
    std::copy(edges.begin(), edges.end(), in.samples.begin());
    writeClip(dir + "/" + name + "-in.wav", in);
    std::vector<std::string> env = foreignHostEnvironment();
    env.push_back(kLV2Path);
    // The pitch is set away from its default of 440, so the test also shows that a changed
    // reference leaves the audio as it was.
    HostResult r = runProgram("lv2apply",
                              {"-i", dir + "/" + name + "-in.wav", "-o", dir + "/" + name + "-out.wav", "-c",
                               "reference_pitch", "445", pluginURI(c.variant)},
                              env);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const AudioClip out = readClip(dir + "/" + name + "-out.wav");
    EXPECT_EQ(out.rate, c.rate);
    EXPECT_EQ(out.channels, c.channels);
    // -1 stands for no difference.
    EXPECT_EQ(firstDifference(in, out), -1);
  }
}

// GStreamer's lv2 element makes one element per plug-in whose audio ports form one stream
// each way: the stereo variant is offered only because its ports are grouped. Both variants
// in a file-to-file pipeline keep every sample, the stereo one each in its own channel.
TEST_F(LV2Apply, GStreamerRunsBothVariantsBitForBit) {
  struct Case {
    const char* variant;
    unsigned channels;
    double rate;
  } cases[] = {{"mono", 1, 44100}, {"stereo", 2, 48000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    // The element's name is the plug-in's URI without its scheme, every other sign a dash.
    std::string element = pluginURI(c.variant).substr(std::string("http://").size());
    for (char& ch : element)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '+') ch = '-';
    AudioClip in = sungNote(196, c.rate, c.channels, 0.5);
    writeClip(dir + "/in.wav", in);
    std::vector<std::string> env = foreignHostEnvironment();
    // A registry of the test's own: GStreamer lists the plug-ins it finds there afresh.
    env.insert(env.end(), {kLV2Path, "GST_REGISTRY_1_0=" + dir + "/registry.bin"});
    HostResult r = runProgram(
        "gst-launch-1.0",
        {"-q", "filesrc", "location=" + dir + "/in.wav", "!", "wavparse", "!", element, "reference-pitch=445",
         "!", "wavenc", "!", "filesink", "location=" + dir + "/" + c.variant + "-out.wav"},
        env);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(firstDifference(in, readClip(dir + "/" + c.variant + "-out.wav")), -1);
  }
}

}  // namespace

namespace {

// Where the build tree keeps libraries and bundles (the scratch prefix is in the build tree too).
const std::string kBuiltPlaces[] = {std::string(KANTORIX_BINARY_DIR) + "/platform/",
                                    std::string(KANTORIX_BINARY_DIR) + "/plugins/",
                                    std::string(KANTORIX_BINARY_DIR) + "/lv2/"};

// cmake --install into a scratch prefix, the prefix then moved elsewhere and reached through a
// ~/.lv2-style symbolic link: the bundle still finds the component and our libraries,
// relative to itself, and nothing installed names the build tree.
TEST_F(LV2Apply, InstalledBundleIsSelfContained) {
  const std::string prefix = dir + "/prefix", moved = dir + "/moved", home = dir + "/home-lv2";
  HostResult install = runProgram(CMAKE_COMMAND, {"--install", KANTORIX_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
  // After the move, an absolute path to the install prefix leads nowhere, so a library that had
  // stored one could not be found through it.
  ASSERT_EQ(std::rename(prefix.c_str(), moved.c_str()), 0);
  ASSERT_EQ(runProgram("mkdir", {home}).exitStatus, 0);
  ASSERT_EQ(runProgram("ln", {"-s", moved + "/lib/lv2/KantorixAU.lv2", home + "/KantorixAU.lv2"}).exitStatus,
            0);

  HostResult objects = runProgram("find", {moved, "-name", "*.so"});
  size_t count = 0;
  // Takes one path per line from the output of find, counting as it goes. The count is checked
  // below, since an empty list would pass the loop without testing anything.
  for (size_t at = 0, end; (end = objects.out.find('\n', at)) != std::string::npos; at = end + 1, ++count) {
    const std::string so = objects.out.substr(at, end - at);
    HostResult d = runProgram("readelf", {"-d", so});
    // readelf prints the library search path in brackets, so this asks for one that begins with
    // the object's own folder.
    EXPECT_NE(d.out.find("[$ORIGIN"), std::string::npos) << so << "\n" << d.out;
    for (const std::string& built : kBuiltPlaces)
      EXPECT_EQ(d.out.find(built), std::string::npos) << so << " names the build tree";
  }
  EXPECT_GE(count, 10u) << objects.out;  // 6 libraries, the component, the editor, the plug-in and its UI

  AudioClip in = sungNote(330, 48000, 2, 0.5);
  writeClip(dir + "/in.wav", in);
  HostResult r =
      runProgram("lv2apply", {"-i", dir + "/in.wav", "-o", dir + "/out.wav", pluginURI("stereo")}, [&] {
        std::vector<std::string> env = foreignHostEnvironment();
        // LV2_PATH names only the folder with the link. LD_DEBUG=libs makes the dynamic loader
        // write the files it tries to stderr, which the checks at the end read.
        env.insert(env.end(), {"LV2_PATH=" + home, "LD_DEBUG=libs"});
        return env;
      }());
  // The loader's trace is long, so a failure message shows just its beginning.
  ASSERT_EQ(r.exitStatus, 0) << r.err.substr(0, 4000);
  EXPECT_EQ(firstDifference(in, readClip(dir + "/out.wav")), -1);
  // The trace lists candidates as well as hits, so even an attempt to load from these folders
  // fails the test.
  for (const std::string& built : kBuiltPlaces)
    EXPECT_EQ(r.err.find("file=" + built), std::string::npos) << "loaded from the build tree: " << built;
  // The path keeps the link's name, but the system follows the link before it applies the two
  // parent steps: from moved/lib/lv2/KantorixAU.lv2 they lead to moved/lib, and so to
  // moved/lib/kantorix.
  EXPECT_NE(r.err.find("file=" + home + "/KantorixAU.lv2/../../kantorix/libAUHost.so"), std::string::npos);
}

}  // namespace
