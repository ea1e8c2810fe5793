/*
 * Checks that file URLs are built from paths, turned back into paths and strings, extended and
 * shortened, and that unusable input gives null. pathURL and fsPath are the two ends of most
 * tests: one turns a path into a URL, the other asks the URL for its absolute path. The directory
 * flag given at creation matters throughout, as it decides whether the URL string ends in a slash.
 * Results of Create and Copy calls are owned through CFRef, while the string from CFURLGetString
 * is borrowed from its URL.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

namespace {

// The result is empty when the path is refused, which the bad-input test relies on.
CFRef<CFURLRef> pathURL(const std::string& path, bool directory) {
  CFRef<CFStringRef> s(KXStringCreateFromUTF8(path));
  return CFRef<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, s.get(), kCFURLPOSIXPathStyle, directory));
}

std::string fsPath(CFURLRef url) {
  UInt8 buffer[PATH_MAX];
  // A failure becomes a text that no expected path equals, so it shows up as a plain mismatch.
  // Passing true asks for a relative path to be made absolute.
  if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return "<failed>";
  return reinterpret_cast<char*>(buffer);
}

TEST(CFURL, PathsAreNormalisedAndRenderedAsFileURLs) {
  // Paths lose repeated slashes, dot components and the trailing slash, while the URL string of a
  // directory keeps one: "//tmp//x.bundle//" gives the path "/tmp/x.bundle" and a string ending in
  // "x.bundle/". A literal percent must become %25, or reading the string back would take it for
  // the start of an escape.
  struct Case {
    const char* name;
    const char* path;
    bool directory;
    const char* fsPath;
    const char* urlString;
    const char* last;
  } cases[] = {
      {"file", "/tmp/a.txt", false, "/tmp/a.txt", "file:///tmp/a.txt", "a.txt"},
      {"directory", "/tmp/dir", true, "/tmp/dir", "file:///tmp/dir/", "dir"},
      {"trailing slash", "/tmp/dir/", true, "/tmp/dir", "file:///tmp/dir/", "dir"},
      {"doubled slashes", "//tmp//x.bundle//", true, "/tmp/x.bundle", "file:///tmp/x.bundle/", "x.bundle"},
      {"dot components", "/tmp/./a/.", true, "/tmp/a", "file:///tmp/a/", "a"},
      {"root", "/", true, "/", "file:///", "/"},
      {"space and percent", "/tmp/my file%.txt", false, "/tmp/my file%.txt", "file:///tmp/my%20file%25.txt",
       "my file%.txt"},
      {"non-ASCII", "/tmp/C\xE2\x99\xAF.tiff", false, "/tmp/C\xE2\x99\xAF.tiff",
       "file:///tmp/C%E2%99%AF.tiff", "C\xE2\x99\xAF.tiff"},
  };
  for (const auto& c : cases) {
    auto url = pathURL(c.path, c.directory);
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(fsPath(url.get()), c.fsPath) << c.name;
    EXPECT_EQ(KXStringFromCF(CFURLGetString(url.get())), c.urlString) << c.name;
    CFRef<CFStringRef> last(CFURLCopyLastPathComponent(url.get()));
    EXPECT_EQ(KXStringFromCF(last.get()), c.last) << c.name;
    CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    EXPECT_EQ(KXStringFromCF(path.get()), c.fsPath) << c.name;
    // The string form reads back to the same URL.
    CFRef<CFURLRef> back(CFURLCreateWithString(nullptr, CFURLGetString(url.get()), nullptr));
    EXPECT_TRUE(CFEqual(back.get(), url.get())) << c.name;
  }
}

TEST(CFURL, RelativePathsResolveAgainstTheCurrentDirectory) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  auto url = pathURL("sub/file.txt", false);
  // The working directory is read at run time, so the test does not depend on where it is started.
  EXPECT_EQ(fsPath(url.get()), std::string(cwd) + "/sub/file.txt");
}

TEST(CFURL, AppendingAndDeletingComponents) {
  auto base = pathURL("/opt/Kantorix.component", true);
  CFRef<CFURLRef> contents(
      CFURLCreateCopyAppendingPathComponent(nullptr, base.get(), CFSTR("Contents"), true));
  CFRef<CFURLRef> plist(
      CFURLCreateCopyAppendingPathComponent(nullptr, contents.get(), CFSTR("Info.plist"), false));
  EXPECT_EQ(fsPath(plist.get()), "/opt/Kantorix.component/Contents/Info.plist");
  EXPECT_FALSE(CFURLHasDirectoryPath(plist.get()));
  CFRef<CFStringRef> ext(CFURLCopyPathExtension(plist.get()));
  EXPECT_EQ(KXStringFromCF(ext.get()), "plist");
  CFRef<CFURLRef> up(CFURLCreateCopyDeletingLastPathComponent(nullptr, plist.get()));
  // Equality here covers more than the path: the parent must again be a directory URL, as contents
  // was.
  EXPECT_TRUE(CFEqual(up.get(), contents.get()));
  // The parent of a top-level item is the root, not an empty path.
  CFRef<CFURLRef> root(CFURLCreateCopyDeletingLastPathComponent(nullptr, pathURL("/x", false).get()));
  EXPECT_EQ(fsPath(root.get()), "/");
}

TEST(CFURL, BadInputIsRefused) {
  EXPECT_FALSE(pathURL("", false));
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLWindowsPathStyle, true), nullptr);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, nullptr, kCFURLPOSIXPathStyle, true), nullptr);
  EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("http://example.org/"), nullptr), nullptr);
  // "zz" is not a pair of hex digits, so the whole string is refused and not passed through
  // undecoded.
  EXPECT_EQ(CFURLCreateWithString(nullptr, CFSTR("file:///bad%zzescape"), nullptr), nullptr);
  EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 5, false), nullptr);
  auto url = pathURL("/a/fairly/long/path", false);
  // The path has 19 characters and needs 20 bytes with its terminator, so 8 cannot hold it.
  UInt8 small[8];
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, small, sizeof small));
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(nullptr, true, small, sizeof small));
  // A NUL-terminated buffer whose length includes the terminator is accepted.
  const char raw[] = "/tmp/raw";
  // sizeof counts 9 bytes, 8 characters and the NUL, which must not end up in the path.
  CFRef<CFURLRef> fromRaw(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(raw), sizeof raw, false));
  EXPECT_EQ(fsPath(fromRaw.get()), "/tmp/raw");
}

}  // namespace
