/*
 * Exercises how bundles are created, shared, queried, loaded and found again, using prebuilt
 * bundles plus throwaway ones written under /tmp. Paths enter the API through dirURL and come back
 * through pathOf, while real resolves links on the expected side so that both can be compared as
 * plain strings. testBundle hands several tests one object that lasts as long as the process, so
 * whether its executable is loaded is state those tests share. References from Create and Copy
 * calls are owned, mostly by a CFRef; results of Get calls are borrowed and must not be released.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The final true marks the URL as a directory without looking at the disk, so a plain file or a
// missing path can be passed in as well. A call such as dirURL(p).get() stays valid for the whole
// enclosing expression, because the temporary CFRef lives until that expression ends.
CFRef<CFURLRef> dirURL(const std::string& path) {
  CFRef<CFStringRef> s(KXStringCreateFromUTF8(path));
  return CFRef<CFURLRef>(CFURLCreateWithFileSystemPath(nullptr, s.get(), kCFURLPOSIXPathStyle, true));
}

// A null URL becomes readable text, so a failed lookup shows up as a string mismatch or in a
// failure message instead of reaching CFURLCopyFileSystemPath.
std::string pathOf(CFURLRef url) {
  if (!url) return "(null)";
  CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  return KXStringFromCF(path.get());
}

// Resolves symbolic links and dot segments in the part of the path that exists and tolerates a
// tail that does not. Without it an expected path would differ from the reported one whenever the
// build directory is reached through a link.
std::string real(const std::string& path) { return fs::weakly_canonical(path).string(); }

// Created on the first call and kept for good: the static holds the reference from CFBundleCreate,
// so callers must not release the result. Because it stays alive, tests can compare other lookups
// against it by pointer.
CFBundleRef testBundle() {
  static CFBundleRef bundle = CFBundleCreate(nullptr, dirURL(KX_TEST_BUNDLE_DIR).get());
  return bundle;
}

// A scratch directory removed when the test ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    // mkdtemp overwrites the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kx-cf-bundle-XXXXXX";
    path = mkdtemp(pattern);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so a link placed here to the
  // prebuilt bundle leaves that bundle intact.
  ~ScratchDir() { fs::remove_all(path); }
  void write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(path + "/" + relative).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // disk before a caller builds a bundle from it.
    std::ofstream(path + "/" + relative) << text;
  }
};

// Well-formed, so a bundle can be created from it; only loading fails, because the test that uses
// it writes no executable called Missing.
const char* kInfoNamingMissingExecutable =
    "<plist><dict><key>CFBundleIdentifier</key><string>org.kantorix.tests.Broken</string>"
    "<key>CFBundleExecutable</key><string>Missing</string></dict></plist>";

// Each case breaks one requirement: the plist is absent, cut off in the middle of a dictionary, or
// has an array at its root, or the path itself is not a directory. Creation must answer null for
// them all, which also means there is nothing to release.
TEST(CFBundle, CreateNeedsADirectoryWithAReadableInfoPlist) {
  ScratchDir scratch;
  scratch.write("NoPlist.bundle/Contents/Resources/x", "x");
  scratch.write("Malformed.bundle/Contents/Info.plist", "<plist><dict><key>a</key>");
  scratch.write("ArrayPlist.bundle/Contents/Info.plist", "<plist><array/></plist>");
  scratch.write("file.bundle", "not a directory");
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"no Info.plist", scratch.path + "/NoPlist.bundle"},
      {"malformed Info.plist", scratch.path + "/Malformed.bundle"},
      {"Info.plist is not a dictionary", scratch.path + "/ArrayPlist.bundle"},
      {"a plain file", scratch.path + "/file.bundle"},
      {"nothing there", scratch.path + "/Missing.bundle"},
  };
  for (const auto& c : cases) EXPECT_EQ(CFBundleCreate(nullptr, dirURL(c.path).get()), nullptr) << c.name;
  EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
}

// Identity is checked by pointer: a trailing slash, a trailing dot and a symbolic link all have to
// lead to the object that already exists for the directory.
TEST(CFBundle, TheSameDirectoryGivesTheSameBundle) {
  CFBundleRef first = testBundle();
  ASSERT_NE(first, nullptr);
  ScratchDir scratch;
  const std::string link = scratch.path + "/link.bundle";
  ASSERT_EQ(symlink(KX_TEST_BUNDLE_DIR, link.c_str()), 0);
  for (const std::string& spelling : {std::string(KX_TEST_BUNDLE_DIR), std::string(KX_TEST_BUNDLE_DIR) + "/",
                                      std::string(KX_TEST_BUNDLE_DIR) + "/.", link}) {
    CFBundleRef again = CFBundleCreate(nullptr, dirURL(spelling).get());
    EXPECT_EQ(again, first) << spelling;
    // CFBundleCreate gives the caller a reference even when it returns an existing object, so
    // every pass gives its own back. The one held by testBundle keeps first valid.
    CFRelease(again);
  }
}

TEST(CFBundle, CreatingFromManyThreadsAtOnceGivesOneBundleLoadedOnce) {
  // Sized before the threads start and never resized, so each thread writes only its own slot and
  // no lock is needed.
  std::vector<CFBundleRef> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] {
      seen[i] = CFBundleCreate(nullptr, dirURL(KX_TEST_BUNDLE_DIR).get());
      CFBundleLoadExecutable(seen[i]);
    });
  // Joining comes before any read of seen; it makes the threads' writes visible and proves that
  // every load call has returned.
  for (auto& t : threads) t.join();
  for (CFBundleRef b : seen) EXPECT_EQ(b, seen[0]);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(seen[0]));
  // Eight creations need eight releases, although the slots hold the same pointer.
  for (CFBundleRef b : seen) CFRelease(b);
}

TEST(CFBundle, InfoDictionaryAndIdentifier) {
  CFBundleRef bundle = testBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(KXStringFromCF(CFBundleGetIdentifier(bundle)), "org.kantorix.tests.TestBundle");
  auto version =
      static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleVersion")));
  EXPECT_EQ(KXStringFromCF(version), "1.2.3");
  // Both the dictionary and the number in it belong to the bundle, hence no CFRef here.
  auto number = static_cast<CFNumberRef>(
      CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), CFSTR("KXTestNumber")));
  int value = 0;
  ASSERT_TRUE(CFNumberGetValue(number, kCFNumberIntType, &value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("NoSuchKey")), nullptr);
  // The packed form holds the major version in two decimal digits, one digit each for minor and
  // bug-fix, then a stage byte where 0x80 means final release. So 1.2.3 becomes 01, 2, 3, 80, 00,
  // that is 0x01238000.
  EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0x01230000u | 0x8000u);
}

// The directory is passed through real first, as the bundle is expected to report resolved paths.
// The executable is looked for in the platform folder Contents/Linux and gets the .so suffix.
TEST(CFBundle, URLsPointIntoTheBundle) {
  CFBundleRef bundle = testBundle();
  const std::string dir = real(KX_TEST_BUNDLE_DIR);
  CFRef<CFURLRef> bundleURL(CFBundleCopyBundleURL(bundle));
  CFRef<CFURLRef> executable(CFBundleCopyExecutableURL(bundle));
  CFRef<CFURLRef> resources(CFBundleCopyResourcesDirectoryURL(bundle));
  EXPECT_EQ(pathOf(bundleURL.get()), dir);
  EXPECT_TRUE(CFURLHasDirectoryPath(bundleURL.get()));
  EXPECT_EQ(pathOf(executable.get()), dir + "/Contents/Linux/CFTestBundle.so");
  EXPECT_EQ(pathOf(resources.get()), dir + "/Contents/Resources");
}

// Runs each way of naming a resource through one call. The two escaping cases both spell
// Contents/Resources/../Info.plist, which leads to the bundle's own plist, so null there has to
// come from refusing to leave the resources folder and not from a missing file.
TEST(CFBundle, ResourceURLsByNameTypeAndFolder) {
  CFBundleRef bundle = testBundle();
  const std::string resources = real(KX_TEST_BUNDLE_DIR) + "/Contents/Resources";
  struct Case {
    const char* name;
    CFStringRef resource;
    CFStringRef type;
    CFStringRef subDir;
    std::string expected;  // "" for none
    bool directory;
  } cases[] = {
      {"name and type", CFSTR("greeting"), CFSTR("txt"), nullptr, resources + "/greeting.txt", false},
      {"whole file name, no type", CFSTR("greeting.txt"), nullptr, nullptr, resources + "/greeting.txt",
       false},
      {"type with a dot", CFSTR("greeting"), CFSTR(".txt"), nullptr, resources + "/greeting.txt", false},
      {"file without extension", CFSTR("README"), nullptr, nullptr, resources + "/README", false},
      {"empty type", CFSTR("README"), CFSTR(""), nullptr, resources + "/README", false},
      {"in a sub-folder", CFSTR("inner"), CFSTR("txt"), CFSTR("Nested.folder"),
       resources + "/Nested.folder/inner.txt", false},
      {"a folder", CFSTR("Nested"), CFSTR("folder"), nullptr, resources + "/Nested.folder", true},
      {"missing", CFSTR("absent"), CFSTR("txt"), nullptr, "", false},
      {"wrong type", CFSTR("greeting"), CFSTR("tiff"), nullptr, "", false},
      {"not in the sub-folder", CFSTR("greeting"), CFSTR("txt"), CFSTR("Nested.folder"), "", false},
      {"escaping by name", CFSTR("../Info"), CFSTR("plist"), nullptr, "", false},
      {"escaping by folder", CFSTR("Info"), CFSTR("plist"), CFSTR(".."), "", false},
  };
  for (const auto& c : cases) {
    CFRef<CFURLRef> url(CFBundleCopyResourceURL(bundle, c.resource, c.type, c.subDir));
    if (c.expected.empty()) {
      EXPECT_FALSE(url) << c.name << ": " << pathOf(url.get());
      continue;
    }
    ASSERT_TRUE(url) << c.name;
    EXPECT_EQ(pathOf(url.get()), c.expected) << c.name;
    // The API returns a Boolean, an integer type; the cast makes any non-zero value compare equal
    // to true.
    EXPECT_EQ(static_cast<bool>(CFURLHasDirectoryPath(url.get())), c.directory) << c.name;
  }
  EXPECT_EQ(CFBundleCopyResourceURL(nullptr, CFSTR("greeting"), CFSTR("txt"), nullptr), nullptr);
  EXPECT_EQ(CFBundleCopyResourceURL(bundle, nullptr, CFSTR("txt"), nullptr), nullptr);
}

// Follows the executable through one full cycle and expects it not to be loaded at the start. The
// order matters: greeting and value point into the loaded library, so both are used before the
// unload and not after it.
TEST(CFBundle, LoadLookUpAndUnload) {
  CFBundleRef bundle = testBundle();
  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
  ASSERT_TRUE(CFBundleLoadExecutable(bundle));
  EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
  using Greeting = const char* (*)();
  auto greeting =
      reinterpret_cast<Greeting>(CFBundleGetFunctionPointerForName(bundle, CFSTR("KXTestBundleGreeting")));
  ASSERT_NE(greeting, nullptr);
  EXPECT_STREQ(greeting(), "hello from the test bundle");
  auto* value = static_cast<int*>(CFBundleGetDataPointerForName(bundle, CFSTR("KXTestBundleValue")));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, 1234);
  EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("NoSuchFunction")), nullptr);
  CFBundleUnloadExecutable(bundle);
  EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
  // Looking a function up loads the executable again.
  EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, CFSTR("KXTestBundleGreeting")), nullptr);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
}

// A bad or absent executable does not stop the bundle from being created; the failure appears at
// load time. The function lookup, which loads on demand, must then answer null too. scratch is
// declared first, so its files outlast every bundle made from them.
TEST(CFBundle, ExecutablesThatCannotLoadAreRefused) {
  ScratchDir scratch;
  scratch.write("Missing.bundle/Contents/Info.plist", kInfoNamingMissingExecutable);
  scratch.write("Garbage.bundle/Contents/Info.plist",
                "<plist><dict><key>CFBundleExecutable</key><string>Garbage</string></dict></plist>");
  scratch.write("Garbage.bundle/Contents/Linux/Garbage.so", "this is not an ELF file");
  scratch.write("NoExecutable.bundle/Contents/Info.plist", "<plist><dict/></plist>");
  for (const char* name : {"Missing.bundle", "Garbage.bundle", "NoExecutable.bundle"}) {
    CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, dirURL(scratch.path + "/" + name).get()));
    ASSERT_TRUE(bundle) << name;
    EXPECT_FALSE(CFBundleLoadExecutable(bundle.get())) << name;
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle.get())) << name;
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle.get(), CFSTR("KXTestBundleGreeting")), nullptr)
        << name;
  }
}

TEST(CFBundle, FindByIdentifierAmongCreatedBundles) {
  // Creates the bundle if nothing has yet, since the search by identifier below depends on it
  // existing.
  CFBundleRef bundle = testBundle();
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.TestBundle")), bundle);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.Nobody")), nullptr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("")), nullptr);
}

TEST(CFBundle, FindByIdentifierABundleLoadedByPlainDlopen) {
  // Not created through CFBundleCreate: found among the loaded shared objects.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.PlainBundle")), nullptr);
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so the greeting below has to
  // be found through the bundle's own library. Both test libraries export KXTestBundleGreeting,
  // and the differing text shows which one answered.
  void* handle = dlopen(KX_PLAIN_BUNDLE_DIR "/Contents/Linux/CFPlainBundle.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.PlainBundle"));
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
  using Greeting = const char* (*)();
  auto greeting =
      reinterpret_cast<Greeting>(CFBundleGetFunctionPointerForName(bundle, CFSTR("KXTestBundleGreeting")));
  ASSERT_NE(greeting, nullptr);
  EXPECT_STREQ(greeting(), "hello from the plain bundle");
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.PlainBundle")), bundle);
  // The code itself tells which bundle it belongs to.
  EXPECT_EQ(KXBundleContainingAddress(reinterpret_cast<const void*>(greeting)), bundle);
  // Data addresses map back to the bundle just as code addresses do.
  EXPECT_EQ(KXBundleContainingAddress(dlsym(handle, "KXTestBundleValue")), bundle);
  // Closed last, because greeting and the addresses above lie inside this library.
  dlclose(handle);
}

int notInABundle = 0;

// Covers the program's own data, an API function, null and the stack. The first shows that having
// a main bundle does not make the program's addresses count as lying inside a bundle.
TEST(CFBundle, AddressesOutsideBundlesBelongToNone) {
  EXPECT_EQ(KXBundleContainingAddress(&notInABundle), nullptr);
  EXPECT_EQ(KXBundleContainingAddress(reinterpret_cast<const void*>(&CFBundleCreate)), nullptr);
  EXPECT_EQ(KXBundleContainingAddress(nullptr), nullptr);
  int onTheStack = 0;
  EXPECT_EQ(KXBundleContainingAddress(&onTheStack), nullptr);
}

TEST(CFBundle, MainBundleOfAPlainProgramIsItsFolder) {
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(CFBundleGetMainBundle(), main);
  // Read from the Info.plist beside the test program.
  EXPECT_EQ(KXStringFromCF(CFBundleGetIdentifier(main)), "org.kantorix.tests.CoreFoundationTests");
  auto version =
      static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(main, CFSTR("CFBundleVersion")));
  // Only the leading part is fixed, so the rest of the version may change without touching this
  // test.
  EXPECT_TRUE(CFStringHasPrefix(version, CFSTR("1.")));
  CFRef<CFURLRef> url(CFBundleCopyBundleURL(main));
  EXPECT_EQ(pathOf(url.get()), real(KX_TEST_BINARY_DIR));
  CFRef<CFURLRef> executable(CFBundleCopyExecutableURL(main));
  // On Linux /proc/self/exe is a link to the running program, so resolving it gives the expected
  // path without hard-coding the program's name.
  EXPECT_EQ(pathOf(executable.get()), real("/proc/self/exe"));
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.kantorix.tests.CoreFoundationTests")), main);
  // The program's own symbols are reachable through it.
  EXPECT_NE(CFBundleGetFunctionPointerForName(main, CFSTR("CFBundleGetMainBundle")), nullptr);
}

}  // namespace
