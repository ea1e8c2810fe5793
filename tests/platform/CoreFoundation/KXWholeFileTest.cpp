// Whole-or-nothing output files: what appears under the name, and what is left beside it.
#include <CoreFoundation/KXWholeFile.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, removed afterwards with all it holds. Tests compare the
// full listing from entries, so a forgotten temporary shows up even though its name starts with a
// dot.
class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kx-whole-file-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    target = folder + "/take.wav";
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets the listings be compared directly.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string read(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const std::string& text) const {
    // The unnamed stream is destroyed at the end of the statement, so the text is written out
    // before the next step looks at it.
    std::ofstream(folder + "/" + name) << text;
  }

  std::string folder, target;
};

TEST_F(WholeFile, AppearsOnlyAtCommitAndReplacesTheOldFile) {
  put("take.wav", "old");
  KXWholeFile file;
  std::string problem;
  ASSERT_TRUE(file.open(target, &problem)) << problem;
  ASSERT_TRUE(file.write("new contents", 12, &problem)) << problem;
  EXPECT_EQ(read(target), "old") << "nothing shows before the commit";
  ASSERT_TRUE(file.commit(&problem)) << problem;
  EXPECT_EQ(read(target), "new contents");
  // The temporary must be gone too, not just the old contents.
  EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});
}

TEST_F(WholeFile, AFileNotCommittedLeavesNothingAndTheOldFileAsItWas) {
  put("take.wav", "old");
  {
    KXWholeFile file;
    std::string problem;
    ASSERT_TRUE(file.open(target, &problem)) << problem;
    ASSERT_TRUE(file.write("half", 4, &problem));
  }  // destroyed without commit: an error or an interrupt
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});
}

TEST_F(WholeFile, StaleTemporariesOfDeadWritersAreRemovedAndLiveOnesKept) {
  // A stale temporary is recognised by the target's name and a six-character suffix. "toolong" has
  // seven and the last of these belongs to another target, so both stay.
  put(".take.wav.partial-Ab12Cd", "left by a killed run");
  put(".take.wav.partial-zz99ZZ", "being written by a running one");
  put(".take.wav.partial-toolong", "not our pattern");
  put(".other.wav.partial-Ab12Cd", "another output's");
  put("take.wav", "old");
  // A writer that is still running holds its temporary locked.
  const int live = ::open((folder + "/.take.wav.partial-zz99ZZ").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  // flock locks belong to the open file description, so a second open conflicts even within one
  // process. That lets the test itself play the running writer.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // Two names match the pattern, but one is locked, so a single file is removed.
  EXPECT_EQ(KXRemoveStalePartialFiles(target), 1);
  EXPECT_EQ(entries(), (std::vector<std::string>{".other.wav.partial-Ab12Cd", ".take.wav.partial-toolong",
                                                 ".take.wav.partial-zz99ZZ", "take.wav"}));
  ::close(live);
  // Opening a new file sweeps too, now that the writer is gone.
  KXWholeFile file;
  std::string problem;
  ASSERT_TRUE(file.open(target, &problem)) << problem;
  EXPECT_FALSE(fs::exists(folder + "/.take.wav.partial-zz99ZZ"));
}

// The temporary's name once took the whole name and 16 bytes more: past 239 bytes the commit,
// at the end of the run, failed with "File name too long"; so did a name too long itself.
TEST_F(WholeFile, ANameAsLongAsTheFileSystemTakesIsWritten) {
  const std::string name = std::string(251, 'n') + ".wav";
  KXWholeFile file;
  std::string problem;
  ASSERT_TRUE(file.open(folder + "/" + name, &problem)) << problem;
  ASSERT_TRUE(file.write("take", 4, &problem)) << problem;
  ASSERT_TRUE(file.commit(&problem)) << problem;
  EXPECT_EQ(entries(), std::vector<std::string>{name});
  // One byte more is refused when asked, before any work, not at the commit.
  EXPECT_FALSE(KXCanPutWholeFile(folder + "/" + std::string(252, 'n') + ".wav", &problem));
  EXPECT_EQ(problem, "File name too long");
}

TEST_F(WholeFile, AFolderThatCannotTakeTheFileIsRefusedWithTheReason) {
  KXWholeFile file;
  std::string problem;
  EXPECT_FALSE(file.open(folder + "/no/such/folder/take.wav", &problem));
  EXPECT_FALSE(problem.empty());
  // The same object is used again after a failed open, and the exact match below shows that the
  // earlier reason is replaced, not added to.
  EXPECT_FALSE(file.open(folder, &problem));
  EXPECT_EQ(problem, "it is a folder");
}

}  // namespace
