// .aupreset files: what --save-preset writes, --preset restores, through the unit's own
// saved state.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostPreset : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { removeFolder(dir); }

  HostResult run(std::vector<std::string> args, const char* entry = "factory") {
    std::vector<std::string> all = {"--component", kComponent, "--entry",  entry, "--fast",
                                    "--duration",  "0.1",      "--output", "none"};
    all.insert(all.end(), args.begin(), args.end());
    return runHostProgram(all);
  }
  std::string dir;
};

TEST_F(HostPreset, SavedStateRestoresAndSavesIdentically) {
  HostResult a =
      run({"--param", paramArg(kParam_ReferencePitch, "452"), "--param", paramArg(kParam_Octave, "3"),
           "--param", paramArg(kParam_SoundBack, "1"), "--save-preset", dir + "/a.aupreset"});
  ASSERT_EQ(a.exitStatus, 0) << a.err;
  HostResult defaults = run({"--save-preset", dir + "/defaults.aupreset"});
  ASSERT_EQ(defaults.exitStatus, 0) << defaults.err;
  // Restored through the other entry point, saved again: the same state.
  HostResult b = run({"--preset", dir + "/a.aupreset", "--save-preset", dir + "/b.aupreset"}, "component");
  ASSERT_EQ(b.exitStatus, 0) << b.err;

  const std::string saved = slurp(dir + "/a.aupreset");
  EXPECT_NE(saved.find("<plist"), std::string::npos) << "an XML property list";
  EXPECT_EQ(slurp(dir + "/b.aupreset"), saved);
  EXPECT_NE(slurp(dir + "/defaults.aupreset"), saved) << "the parameters are part of the state";
}

TEST_F(HostPreset, ParametersGivenWithAPresetOverrideIt) {
  ASSERT_EQ(run({"--param", paramArg(kParam_ReferencePitch, "452"), "--save-preset", dir + "/a.aupreset"})
                .exitStatus,
            0);
  ASSERT_EQ(
      run({"--param", paramArg(kParam_ReferencePitch, "440"), "--save-preset", dir + "/defaults.aupreset"})
          .exitStatus,
      0);
  HostResult r = run({"--preset", dir + "/a.aupreset", "--param", paramArg(kParam_ReferencePitch, "440"),
                      "--save-preset", dir + "/c.aupreset"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(slurp(dir + "/c.aupreset"), slurp(dir + "/defaults.aupreset"));
}

TEST_F(HostPreset, AFailedRunSavesNoPreset) {
  HostResult r =
      run({"--param", paramArg(kParam_ReferencePitch, "900"), "--save-preset", dir + "/a.aupreset"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(folderEntries(dir).empty());
}

// --save-preset with nothing else to do writes the preset at once: no render, and no audio
// file in the current folder that nobody asked for. The preset is the one a render would save.
TEST_F(HostPreset, SavingAPresetAloneRendersNothing) {
  HostResult r =
      runHostProgram({"--component", kComponent, "--param", "7=442", "--save-preset", "mine.aupreset"},
                     {"JACK_DEFAULT_SERVER=kantorix-no-such-server"}, dir);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("summary:"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"mine.aupreset"});
  ASSERT_EQ(run({"--param", "7=442", "--save-preset", dir + "/rendered.aupreset"}).exitStatus, 0);
  EXPECT_EQ(slurp(dir + "/mine.aupreset"), slurp(dir + "/rendered.aupreset"));
}

// Without JACK and without a folder for outputs, a run writes no audio file it was not asked for.
TEST_F(HostPreset, NoOutputFileUnlessAskedFor) {
  HostResult r = runHostProgram({"--component", kComponent, "--fast", "--duration", "0.1", "--no-editor"},
                                {"JACK_DEFAULT_SERVER=kantorix-no-such-server"}, dir);
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("output: none"), std::string::npos) << r.out;
  EXPECT_TRUE(folderEntries(dir).empty());
}

}  // namespace
