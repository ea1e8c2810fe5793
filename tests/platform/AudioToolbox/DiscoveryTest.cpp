// Discovery of component bundles in plug-in folders the test lays out: search order,
// lazy loading, both entry points, and broken bundles skipped with one line each.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <CoreFoundation/CFHelpers.h>

#include "TestHost.h"

namespace fs = std::filesystem;
using namespace kxtest;

namespace {

// Builds the property list for a bundle with one component. The text of extra goes in raw, ahead
// of that component's dict in the AudioComponents array, so an extra dict becomes entry 0 and the
// regular one entry 1. No argument is XML-escaped. The subtype also goes into the bundle
// identifier and the name, which keeps bundles with different subtypes distinct.
std::string InfoPlist(const std::string& subtype, const std::string& extra = "",
                      const std::string& factory = "KXTestEffectFactory",
                      const std::string& entry = "KXTestEffectEntry") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleIdentifier</key><string>org.kantorix.tests." +
         subtype +
         "</string>"
         "<key>CFBundleExecutable</key><string>KXTestEffect</string>"
         "<key>AudioComponents</key><array>" +
         extra + "<dict><key>type</key><string>aufx</string><key>subtype</key><string>" + subtype +
         "</string>"
         "<key>manufacturer</key><string>KxTd</string><key>name</key><string>Discovered " +
         subtype +
         "</string>"
         "<key>version</key><integer>5</integer>"
         "<key>factoryFunction</key><string>" +
         factory +
         "</string>"
         "<key>entryFunction</key><string>" +
         entry +
         "</string></dict>"
         "</array></dict></plist>\n";
}

// Packs four characters with the first in the top byte, so "KxTd" gives 0x4B785464. The UInt8
// casts stop a char above 0x7F from being sign-extended over the other bytes. The string must hold
// at least four characters.
OSType Code(const char* four) {
  return (OSType(UInt8(four[0])) << 24) | (OSType(UInt8(four[1])) << 16) | (OSType(UInt8(four[2])) << 8) |
         UInt8(four[3]);
}

// The component registry and the environment belong to the whole process, so each test gets an
// empty registry, a temporary folder of its own and a HOME inside that folder.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Components registered earlier in the process would otherwise turn up in this test's searches
    // and counts.
    KXAudioComponentUnregisterAll();
    char pattern[] = "/tmp/kx-discovery-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so pattern has to be a writable array
    // and root can be taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // The value is copied into a string before HOME is changed, because setenv may invalidate the
    // pointer getenv returned.
    savedHome = getenv("HOME") ? getenv("HOME") : "";
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("KANTORIX_PLUGIN_PATH");
  }
  void TearDown() override {
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("KANTORIX_PLUGIN_PATH");
    // With an error code argument remove_all reports failure through it and does not throw a
    // filesystem error out of TearDown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    KXAudioComponentUnregisterAll();
  }

  // A bundle whose shared object is the built test effect (a symbolic link).
  fs::path MakeBundle(const fs::path& folder, const std::string& name, const std::string& plist,
                      bool withObject = true) {
    const fs::path bundle = folder / (name + ".component");
    // Missing parents are created too, so callers can name a plug-in folder that does not exist
    // yet.
    fs::create_directories(bundle / "Contents" / "Linux");
    // The temporary stream is closed at the end of this statement, so the whole list is on disk
    // before a scan reads it. Writing a std::string keeps embedded NUL characters.
    std::ofstream(bundle / "Contents" / "Info.plist") << plist;
    // Without the link the Linux folder stays empty, and a test can leave it so or put something
    // else under the object's name.
    if (withObject)
      fs::create_symlink(fs::path(KX_TEST_EFFECT_BUNDLE) / "Contents" / "Linux" / "KXTestEffect.so",
                         bundle / "Contents" / "Linux" / "KXTestEffect.so");
    return bundle;
  }

  // Looks up the first effect with this subtype and the manufacturer InfoPlist writes. The result
  // is null if none is registered, so it also serves as a check for presence.
  AudioComponent Find(const char* subtype) {
    AudioComponentDescription desc{kAudioUnitType_Effect, Code(subtype), Code("KxTd"), 0, 0};
    return AudioComponentFindNext(nullptr, &desc);
  }

  fs::path root;
  std::string savedHome;
};

TEST_F(Discovery, FoldersAreSearchedInOrderAndBrokenBundlesSkippedWithOneLine) {
  // The user folder lies below the HOME set by SetUp, while extra is handed to the scan as its
  // argument. The expected order is first, second, user, extra.
  const fs::path first = root / "first", second = root / "second",
                 user = root / "home/.local/lib/audio-units", extra = root / "extra";
  // Each bundle declares a single component with its own subtype, so a component's place in the
  // registry shows which folder it came from.
  MakeBundle(first, "A", InfoPlist("dsA1"));
  MakeBundle(second, "B", InfoPlist("dsB1"));
  MakeBundle(user, "U", InfoPlist("dsU1"));
  MakeBundle(extra, "X", InfoPlist("dsX1"));
  // Broken ones, each skipped with one line.
  fs::create_directories(first / "NoPlist.component" / "Contents");
  MakeBundle(first, "Garbage", "this is not a property list");
  MakeBundle(first, "NoComponents", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>");
  // The offset is found in a second, identical string. Replacing the 12 characters "<string>aufx"
  // with "<string>au" leaves a type code of two characters where four are needed, in a list that
  // is otherwise well formed.
  MakeBundle(first, "BadEntry",
             InfoPlist("dsZ1").replace(InfoPlist("dsZ1").find("<string>aufx"), 12, "<string>au"));
  // Not bundles at all: ignored without a word.
  fs::create_directories(first / "NotABundle");
  std::ofstream(first / "file.component.txt") << "x";

  ::setenv("KANTORIX_PLUGIN_PATH", (first.string() + ":" + second.string()).c_str(), 1);
  ::testing::internal::CaptureStderr();
  const UInt32 found = KXAudioComponentDiscover(extra.c_str());
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The system folders may hold installed bundles of their own: count only ours.
  EXPECT_GE(found, 4u) << log;
  int skipped = 0;
  // The log is matched against the resolved path, since the temporary folder may itself be reached
  // through a symbolic link. The prefix also leaves out skipped bundles from the system folders.
  const std::string ours = "skipping " + fs::canonical(root).string();
  // Each search resumes one character past the last match, so every line about this test's folder
  // counts once. The four are NoPlist, Garbage, NoComponents and BadEntry; NotABundle and
  // file.component.txt must add none.
  for (std::size_t at = log.find(ours); at != std::string::npos; at = log.find(ours, at + 1)) ++skipped;
  EXPECT_EQ(skipped, 4) << log;
  for (const char* name : {"NoPlist", "Garbage", "NoComponents", "BadEntry"})
    EXPECT_NE(log.find(std::string(name) + ".component"), std::string::npos) << name << "\n" << log;

  // Registration order follows the folder order.
  AudioComponentDescription any{kAudioUnitType_Effect, 0, Code("KxTd"), 0, 0};
  std::vector<AudioComponent> order;
  // The zero subtype matches all of the test's components, and passing the last result back in
  // continues after it until null ends the walk.
  for (AudioComponent c = AudioComponentFindNext(nullptr, &any); c; c = AudioComponentFindNext(c, &any))
    order.push_back(c);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], Find("dsA1"));
  EXPECT_EQ(order[1], Find("dsB1"));
  EXPECT_EQ(order[2], Find("dsU1"));
  EXPECT_EQ(order[3], Find("dsX1"));
  UInt32 version = 0;
  // The 5 comes from the version integer in the property list and is available before any instance
  // exists.
  ASSERT_EQ(AudioComponentGetVersion(order[0], &version), noErr);
  EXPECT_EQ(version, 5u);

  // A second scan of the same folders registers nothing twice.
  ::testing::internal::CaptureStderr();
  // The result counts new registrations and not bundles seen, so a repeated scan gives 0 while the
  // registry still holds four.
  EXPECT_EQ(KXAudioComponentDiscover(extra.c_str()), 0u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(AudioComponentCount(&any), 4u);
}

TEST_F(Discovery, HostileInfoPlistsAreEachSkippedWithOneLineAndTheRestFound) {
  const fs::path plugins = root / "plugins";
  MakeBundle(plugins, "Good", InfoPlist("dsH1"));
  // Contents/Info.plist a directory, a FIFO, an oversized (sparse) file; a NUL in a string;
  // nesting that would overflow the parser's stack.
  fs::create_directories(plugins / "Directory.component" / "Contents" / "Info.plist");
  // Opening a FIFO for reading normally blocks until a writer appears, so a scan that opened this
  // one like an ordinary file would hang the test.
  fs::create_directories(plugins / "Fifo.component" / "Contents");
  ASSERT_EQ(::mkfifo((plugins / "Fifo.component" / "Contents" / "Info.plist").c_str(), 0600), 0);
  const fs::path huge = MakeBundle(plugins, "Huge", "");
  // The empty list is grown to one byte over the limit. Only the size changes, so no large content
  // has to be written.
  fs::resize_file(huge / "Contents" / "Info.plist", KX_PROPERTY_LIST_MAX_BYTES + 1);
  std::string nul = InfoPlist("dsH2");
  // The NUL lands inside the name string, just before "Discovered", and the rest of the list stays
  // valid.
  nul.insert(nul.find("Discovered"), 1, '\0');
  MakeBundle(plugins, "Nul", nul);
  // The 200000 arrays are opened and closed in balance, so the depth is what the reader has to
  // refuse, not a missing end tag.
  std::string deep = "<plist>";
  for (int i = 0; i < 200000; ++i) deep += "<array>";
  for (int i = 0; i < 200000; ++i) deep += "</array>";
  MakeBundle(plugins, "Deep", deep + "</plist>");

  ::testing::internal::CaptureStderr();
  const UInt32 found = KXAudioComponentDiscover(plugins.c_str());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(found, 1u) << log;
  EXPECT_NE(Find("dsH1"), nullptr);
  struct Expected {
    const char* bundle;
    const char* reason;
  } expected[] = {{"Directory", "is a directory, not a regular file"},
                  {"Fifo", "is a FIFO, not a regular file"},
                  {"Huge", "more than the limit"},
                  {"Nul", "NUL"},
                  {"Deep", "deeper than 512"}};
  // The reason must stand on the same line as the bundle's name. Cutting the log at the next line
  // break keeps a message about another bundle from satisfying the check.
  for (const auto& e : expected) {
    const std::string line = std::string(e.bundle) + ".component: Contents/Info.plist: ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << e.bundle << "\n" << log;
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(e.reason), std::string::npos) << e.bundle << "\n"
                                                                                         << log;
  }
}

// Discovery still counts this bundle, since its property list is good. The object matters only
// when an instance is made, and an open that waited for a writer would show up as a test that
// never ends.
TEST_F(Discovery, AFifoInPlaceOfTheSharedObjectFailsTheInstanceWithoutBlocking) {
  const fs::path bundle = MakeBundle(root / "plugins", "FifoObject", InfoPlist("dsF1"), /*withObject=*/false);
  ASSERT_EQ(::mkfifo((bundle / "Contents" / "Linux" / "KXTestEffect.so").c_str(), 0600), 0);
  ASSERT_EQ(KXAudioComponentDiscover((root / "plugins").c_str()), 1u);
  AudioUnit unit = nullptr;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AudioComponentInstanceNew(Find("dsF1"), &unit), kAudioUnitErr_FailedInitialization);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(unit, nullptr);
  EXPECT_NE(log.find("is a FIFO, not a regular file"), std::string::npos) << log;
}

TEST_F(Discovery, DiscoveredUnitsWorkThroughBothEntryPoints) {
  MakeBundle(root / "plugins", "Good", InfoPlist("dsG1"));
  ASSERT_EQ(KXAudioComponentDiscover((root / "plugins").c_str()), 1u);
  AudioComponent component = Find("dsG1");
  ASSERT_NE(component, nullptr);
  CFRef<CFURLRef> url(KXAudioComponentCopyBundleURL(component));
  ASSERT_TRUE(url);
  // The bundle names both a factory and an entry routine, so the default kind has a choice and
  // must settle on the factory.
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent, kKXEntryDefault}) {
    // Declared inside the loop so that each kind starts with a fresh instance, with no format or
    // input left from the one before.
    UnitHandle unit;
    ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(component, kind, &unit.unit), noErr) << "entry " << kind;
    EXPECT_EQ(KXAudioComponentInstanceGetEntryKind(unit),
              kind == kKXEntryDefault ? UInt32(kKXEntryFactory) : kind);
    ASSERT_EQ(SetFormats(unit, FloatFormat(2, true)), noErr);
    InputSource input;
    input.channels = 2;
    input.interleaved = true;
    ASSERT_EQ(input.Attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, true, 16, true);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 16, out.List()), noErr);
    // Interleaved stereo puts channel c of frame f at 2 * f + c, so this is index 31, the last of
    // the 32 samples. It must equal the input exactly, which shows that the whole block went
    // through.
    EXPECT_EQ(out.data[0][2 * 15 + 1], InputSource::Sample(1, 15)) << "entry " << kind;
  }
}

TEST_F(Discovery, ABundleThatCannotBeLoadedFailsAtTheFirstInstanceNotAtDiscovery) {
  MakeBundle(root / "plugins", "NoObject", InfoPlist("dsN1"), /*withObject=*/false);
  // This bundle does have the shared object, but its list names functions the object lacks. It
  // therefore fails at symbol lookup, where NoObject fails for want of a file.
  MakeBundle(root / "plugins", "NoSymbols", InfoPlist("dsS1", "", "NoSuchFactory", "NoSuchEntry"));
  ASSERT_EQ(KXAudioComponentDiscover((root / "plugins").c_str()), 2u);
  for (const char* subtype : {"dsN1", "dsS1"}) {
    // The handle starts as a non-null dummy, so the later check proves that a failed creation
    // writes null to it.
    AudioUnit unit = reinterpret_cast<AudioUnit>(0x1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AudioComponentInstanceNew(Find(subtype), &unit), kAudioUnitErr_FailedInitialization) << subtype;
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(unit, nullptr) << subtype;
  }
}

TEST_F(Discovery, RegisterBundleReportsWhatIsWrong) {
  // Starting from 99 makes it visible that a failed registration sets the count to 0.
  UInt32 count = 99;
  EXPECT_EQ(KXAudioComponentRegisterBundle(nullptr, &count), kAudio_ParamError);
  EXPECT_EQ(KXAudioComponentRegisterBundle((root / "missing.component").c_str(), &count),
            kAudio_FileNotFoundError);
  EXPECT_EQ(count, 0u);
  // The list breaks off inside its dict. A bundle that exists but cannot be parsed gets a
  // different status from one that is missing.
  const fs::path garbage = MakeBundle(root, "Garbage", "<plist><dict><key>x</key>");
  EXPECT_EQ(KXAudioComponentRegisterBundle(garbage.c_str(), &count), kAudioUnitErr_InvalidFile);
  // Two components, one malformed: the good one is registered.
  const std::string bad = "<dict><key>type</key><string>aufx</string></dict>";
  // The malformed dict has a type but no subtype or manufacturer. It goes in ahead of the good
  // one, which is why the log must name index 0.
  const fs::path mixed = MakeBundle(root, "Mixed", InfoPlist("dsM1", bad));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(KXAudioComponentRegisterBundle(mixed.c_str(), &count), noErr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count, 1u);
  EXPECT_NE(log.find("AudioComponents[0]"), std::string::npos) << log;
  EXPECT_NE(Find("dsM1"), nullptr);
  // Registering a bundle again is not an error; the count of 0 says that nothing new was added.
  EXPECT_EQ(KXAudioComponentRegisterBundle(mixed.c_str(), &count), noErr);
  EXPECT_EQ(count, 0u) << "registered once only";
}

}  // namespace
