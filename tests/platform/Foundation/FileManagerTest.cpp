// NSFileManager: the hidden-extension attribute as an extended attribute, existence.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the build tree, on a disk file system (tmpfs may lack user extended attributes).
    std::string base = KANTORIX_BINARY_DIR "/tmp";
    // The result is ignored because the folder may be there already. If it could not be made,
    // mkdtemp fails in the assertion below.
    mkdir(base.c_str(), 0755);
    std::string pattern = base + "/kx-filemanager-XXXXXX";
    // The X characters are replaced inside the string's own buffer, which is why data() is passed
    // and the name is copied out afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    file = folder + "/trace.kxf";
    // Five bytes, the size the attribute test expects back. The temporary stream closes at the end
    // of the statement.
    std::ofstream(file) << "trace";
  }
  void TearDown() override {
    std::string command = "rm -rf '" + folder + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
  }
  std::shared_ptr<NSFileManager> manager = NSFileManager::defaultManager();
  std::string folder, file;
};

// A missing key and a value that is not a number both read as false. The attributes pointer itself
// must not be null.
bool hiddenOf(const std::shared_ptr<NSDictionary>& attributes) {
  auto n = std::dynamic_pointer_cast<NSNumber>(attributes->objectForKey(NSFileExtensionHidden));
  return n && n->boolValue();
}

TEST_F(FileManagerTest, ExtensionHiddenIsStoredAsAnExtendedAttribute) {
  auto attributes = manager->fileAttributesAtPath(file);
  ASSERT_NE(attributes, nullptr);
  EXPECT_FALSE(hiddenOf(attributes)) << "no attribute: the extension shows";

  ASSERT_TRUE(manager->changeFileAttributes(
      NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(YES), NSFileExtensionHidden), file));
  // Wider than the single byte expected, so a longer value would show as a larger count instead of
  // fitting exactly.
  char value[4] = {};
  // getxattr returns the length of the value: one character, stored without a terminating zero.
  ASSERT_EQ(getxattr(file.c_str(), KXExtensionHiddenAttribute, value, sizeof value), 1);
  EXPECT_EQ(value[0], '1');
  EXPECT_TRUE(hiddenOf(manager->fileAttributesAtPath(file)));

  ASSERT_TRUE(manager->changeFileAttributes(
      NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(NO), NSFileExtensionHidden), file));
  // Asked through the manager only, so it stays open whether NO removes the attribute or stores
  // another value.
  EXPECT_FALSE(hiddenOf(manager->fileAttributesAtPath(file)));
  auto size =
      std::dynamic_pointer_cast<NSNumber>(manager->fileAttributesAtPath(file)->objectForKey(NSFileSize));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->intValue(), 5);
}

TEST_F(FileManagerTest, FailuresAreReportedByTheResult) {
  auto hide = NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(YES), NSFileExtensionHidden);
  EXPECT_FALSE(manager->changeFileAttributes(hide, folder + "/missing.kxf"));
  // A nil dictionary is refused, while the empty one at the end of this test succeeds.
  EXPECT_FALSE(manager->changeFileAttributes(nil, file));
  EXPECT_FALSE(manager->changeFileAttributes(
      NSDictionary::dictionaryWithObject(NSStr("yes"), NSFileExtensionHidden), file))
      << "a value of the wrong class";
  EXPECT_FALSE(manager->changeFileAttributes(hide, "/proc/self/status"))
      << "a file system without the attribute";
  // A missing file gives null and not an empty dictionary, so callers must check before they look
  // up a key.
  EXPECT_EQ(manager->fileAttributesAtPath(folder + "/missing.kxf"), nullptr);
  EXPECT_TRUE(manager->changeFileAttributes(NSDictionary::dictionary(), file)) << "nothing to change";
}

TEST_F(FileManagerTest, Existence) {
  // Starts as YES, so the NO checked below proves that the call wrote it. The folder then turns it
  // back to YES.
  BOOL isDirectory = YES;
  EXPECT_TRUE(manager->fileExistsAtPath(file, &isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_TRUE(manager->fileExistsAtPath(folder, &isDirectory));
  EXPECT_TRUE(isDirectory);
  // The second argument may be left out when only existence matters.
  EXPECT_FALSE(manager->fileExistsAtPath(folder + "/nope"));
  EXPECT_FALSE(manager->fileExistsAtPath(""));
  EXPECT_TRUE(manager->removeFileAtPath(file));
  EXPECT_FALSE(manager->fileExistsAtPath(file));
}

}  // namespace
