// This program is built into MainTest.app/Contents/Linux, so it runs as a bundled program.
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Null gives a marker string, so a missing URL fails the comparison with readable text.
std::string pathOf(CFURLRef url) {
  if (!url) return "(null)";
  CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  return KXStringFromCF(path.get());
}

// The main bundle has to be found from the program's own location, since nothing here creates one.
// It is borrowed from a Get call and not released, whereas the copied URLs belong to their CFRef.
TEST(CFMainBundle, AProgramInsideABundleHasThatBundleAsMain) {
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(main, nullptr);
  const std::string app = std::filesystem::weakly_canonical(KX_APP_DIR).string();
  EXPECT_EQ(KXStringFromCF(CFBundleGetIdentifier(main)), "org.kantorix.tests.MainTestApp");
  CFRef<CFURLRef> url(CFBundleCopyBundleURL(main));
  EXPECT_EQ(pathOf(url.get()), app);
  CFRef<CFURLRef> resource(CFBundleCopyResourceURL(main, CFSTR("app"), CFSTR("txt"), nullptr));
  EXPECT_EQ(pathOf(resource.get()), app + "/Contents/Resources/app.txt");
  CFRef<CFURLRef> executable(CFBundleCopyExecutableURL(main));
  // Resolving the /proc link yields the running program's real path.
  EXPECT_EQ(pathOf(executable.get()), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.MainTestApp")), main);
}

}  // namespace
