// writeToFile:atomically: against the real file system: interrupted writes, refused folders.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives the same empty string as an empty file, so an expected ""
// does not by itself prove that the file exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier contents. The temporary stream is closed at the end of the statement, so
// the text is in the file before the caller goes on.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Hidden names are included, so a leftover temporary counts even if its name starts with a dot.
// The order is whatever readdir gives, and a folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kx-foundation-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // mkdtemp makes the folder accessible to its owner only. The read-only test may try its write
    // as another user, who must be able to reach the folder for the refusal to come from the
    // missing write permission.
    chmod(folder.c_str(), 0755);
    target = folder + "/trace.kxf";
  }
  void TearDown() override {
    // The hook stays set after the test that installed it, so it is cleared here to keep it out of
    // the next one.
    NSDataSetAtomicWriteHook(nullptr);
    // One test leaves the folder at 0555, and an ordinary user cannot delete files from a folder
    // without write permission.
    chmod(folder.c_str(), 0755);
    std::string command = "rm -rf '" + folder + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
  }
  std::shared_ptr<NSData> bytes(const std::string& text) {
    return NSData::dataWithBytes(text.data(), text.size());
  }

  std::string folder;
  std::string target;
};

TEST_F(DataFileTest, AtomicWriteReplacesTheFileAndReadsBack) {
  writeFile(target, "old contents");
  // 0640 differs from the 0600 and 0644 that a new file commonly gets, so finding it afterwards
  // shows that the mode was carried over.
  chmod(target.c_str(), 0640);
  ASSERT_TRUE(bytes("new")->writeToFile(target, YES));
  EXPECT_EQ(readFile(target), "new");
  auto back = NSData::dataWithContentsOfFile(target);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->isEqual(bytes("new").get()));
  struct stat info {};
  stat(target.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
  EXPECT_EQ(filesIn(folder).size(), 1u) << "no temporary file is left";
}

TEST_F(DataFileTest, FailureBetweenWriteAndRenameLeavesTheOldFileAndNoTemporary) {
  writeFile(target, "old contents");
  // Static, so the hook can use it without a capture.
  static std::string seenTemporary;
  // The hook runs once the temporary is written and before the rename; returning false makes the
  // write fail at that point.
  NSDataSetAtomicWriteHook([](const char* temporary) {
    seenTemporary = temporary;
    return false;
  });
  EXPECT_FALSE(bytes("new contents that must not appear")->writeToFile(target, YES));
  EXPECT_EQ(readFile(target), "old contents");
  // rfind with position 0 tests for a prefix. The folder matters because rename replaces a file in
  // one step only within a single file system.
  EXPECT_EQ(seenTemporary.rfind(folder + "/", 0), 0u) << "the temporary file is in the same folder";
  EXPECT_EQ(filesIn(folder).size(), 1u) << "the temporary file is removed";
}

// The process dies between the write and the rename (a crash, a kill): the old file is
// intact and complete.
TEST_F(DataFileTest, ProcessKilledBetweenWriteAndRenameLeavesTheOldFile) {
  // Old and new contents differ in both letter and length, so a cut-off or mixed file cannot pass
  // for either of them.
  std::string old(100000, 'o');
  writeFile(target, old);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Installed in the child only, so the parent's hook is untouched. SIGKILL cannot be caught, so
    // no clean-up code runs and the temporary stays in the folder for the parent to inspect.
    NSDataSetAtomicWriteHook([](const char*) -> bool {
      raise(SIGKILL);
      return true;
    });
    std::string fresh(200000, 'n');
    NSData::dataWithBytes(fresh.data(), fresh.size())->writeToFile(target, YES);
    // _exit would also keep a surviving child from going on into TearDown and deleting the folder
    // the parent still needs.
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child died at the hook";
  EXPECT_EQ(readFile(target), old);
  // The full new contents were written to the temporary file before the kill.
  bool sawFullTemporary = false;
  // The temporary's name is not known here, so any entry other than the target is taken for it.
  for (const auto& name : filesIn(folder))
    if (name != "trace.kxf") sawFullTemporary = readFile(folder + "/" + name) == std::string(200000, 'n');
  EXPECT_TRUE(sawFullTemporary);
}

// A trace saved under a name of 248-255 bytes failed: the temporary's name was 8 bytes longer.
TEST_F(DataFileTest, ANameAsLongAsTheFileSystemTakesIsWritten) {
  // 251 + 4 is 255 bytes, the usual limit for one name, so the temporary's name cannot be this
  // name with something added.
  const std::string name = std::string(251, 't') + ".kxf";
  ASSERT_TRUE(bytes("trace")->writeToFile(folder + "/" + name, YES));
  EXPECT_EQ(filesIn(folder), std::vector<std::string>{name});
}

TEST_F(DataFileTest, MissingFolderIsRefused) {
  EXPECT_FALSE(bytes("x")->writeToFile(folder + "/no/such/folder/file.kxf", YES));
  EXPECT_FALSE(bytes("x")->writeToFile(folder + "/no/such/folder/file.kxf", NO));
  // An empty or null path must give a plain false, like a folder that does not exist.
  EXPECT_FALSE(bytes("x")->writeToFile("", YES));
  EXPECT_FALSE(bytes("x")->writeToFile(nullptr, YES));
}

TEST_F(DataFileTest, ReadOnlyFolderIsRefusedAndTheExistingFileStays) {
  writeFile(target, "keep me");
  chmod(folder.c_str(), 0555);
  // Root writes anywhere: try as an unprivileged user in a child process.
  auto attempt = [&]() -> int { return bytes("replacement")->writeToFile(target, YES) ? 1 : 0; };
  int wrote;
  // Root bypasses the folder's permission bits, so as root the attempt is made in a child that
  // gives up its privileges first.
  if (geteuid() == 0) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to change first, since after setuid the process may no longer change it.
      // Status 2 lies outside the 0 and 1 that attempt() returns, so a failed set-up is not
      // mistaken for a result.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      _exit(attempt());
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    wrote = WEXITSTATUS(status);
    ASSERT_NE(wrote, 2) << "could not drop privileges";
  } else {
    wrote = attempt();
  }
  EXPECT_EQ(wrote, 0);
  EXPECT_EQ(readFile(target), "keep me");
}

TEST_F(DataFileTest, TargetThatIsAFolderIsRefused) {
  std::string sub = folder + "/sub";
  mkdir(sub.c_str(), 0755);
  writeFile(sub + "/inner", "inner");
  // The file inside is read afterwards to show that the refused write did not remove or replace
  // the folder.
  EXPECT_FALSE(bytes("x")->writeToFile(sub, YES));
  EXPECT_EQ(readFile(sub + "/inner"), "inner");
  EXPECT_EQ(NSData::dataWithContentsOfFile(sub), nullptr) << "a folder is not data";
  EXPECT_EQ(NSData::dataWithContentsOfFile(folder + "/missing"), nullptr);
}

TEST_F(DataFileTest, NonAtomicWriteAndEmptyData) {
  // Writing zero bytes is a success and creates the file. The plain write that follows then goes
  // over an existing file.
  ASSERT_TRUE(NSData::data()->writeToFile(target, YES));
  EXPECT_EQ(readFile(target), "");
  ASSERT_TRUE(bytes("plain")->writeToFile(target, NO));
  EXPECT_EQ(readFile(target), "plain");
}

}  // namespace
