// NSUserDefaults against real files in a temporary XDG_CONFIG_HOME: what is kept between
// runs, what another program wrote meanwhile, and files that must not be written over.
#include "FoundationTestSupport.h"

#include <CoreFoundation/CFHelpers.h>
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

// A missing file gives an empty string, just as an empty file does, so a test that has to tell the
// two apart also counts the names in the folder.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces what the file held. The unnamed stream is destroyed at the end of the statement, so the
// bytes are flushed before the function returns and a reader may follow at once.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Leaves out only "." and "..", so a hidden temporary file would show up too. The names are sorted
// because readdir promises no order; a folder that cannot be opened gives an empty list.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The file as the property-list reader sees it, independent of NSUserDefaults.
CFRef<CFPropertyListRef> parse(const std::string& path) {
  std::string bytes = readBytes(path);
  CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                     static_cast<CFIndex>(bytes.size())));
  // Null when the bytes are no property list, which is also how a missing file ends; callers
  // assert on the result before using it.
  return CFRef<CFPropertyListRef>(CFPropertyListCreateWithData(kCFAllocatorDefault, data.get(),
                                                               kCFPropertyListImmutable, nullptr, nullptr));
}

// Gives each test its own configuration folder under /tmp and a standard defaults object that has
// not yet been made, then puts the environment back. Without the resets one test's values, held in
// the shared object, would reach the next.
class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/kx-defaults-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so `pattern` holds the real folder name
    // only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Both variables are saved before the first setenv, since TearDown puts back exactly what is
    // stored here.
    saveEnv("XDG_CONFIG_HOME", &savedXdg);
    saveEnv("HOME", &savedHome);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Only the path is set, and neither config nor kantorix is made. A test that places a file by
    // hand makes both levels first; the others leave it to the first write.
    folder = root + "/config/kantorix";
    file = folder + "/defaults.plist";
    NSUserDefaults::resetStandardUserDefaults();
  }
  void TearDown() override {
    // The shared object is dropped while the variables still point into the temporary folder; only
    // then are the user's own values put back.
    NSUserDefaults::resetStandardUserDefaults();
    restoreEnv("XDG_CONFIG_HOME", savedXdg);
    restoreEnv("HOME", savedHome);
    chmod(file.c_str(), 0600);
    // The chmod comes first because rm cannot empty a folder that has lost its write or search
    // permission. A cleanup that fails does not fail the test.
    std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    [[maybe_unused]] int rc = std::system(command.c_str());
  }
  // An unset variable leaves the optional empty, which is different from a variable set to "".
  // restoreEnv needs that difference to choose between setenv and unsetenv.
  static void saveEnv(const char* name, std::optional<std::string>* into) {
    if (const char* v = std::getenv(name)) *into = v;
  }
  static void restoreEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // A fresh read of the file, as the next run of a program makes it.
  std::shared_ptr<NSUserDefaults> nextRun() {
    // Without the reset the same object would come back and answer from memory, and the test would
    // show nothing about the file.
    NSUserDefaults::resetStandardUserDefaults();
    return NSUserDefaults::standardUserDefaults();
  }

  std::string root, folder, file;
  std::optional<std::string> savedXdg, savedHome;
};

TEST_F(UserDefaultsTest, ValuesAreKeptBetweenRuns) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(defaults->path(), file);
  // No file exists yet: a missing key is nil as an object and NO as a BOOL.
  EXPECT_EQ(defaults->objectForKey("KXFilterNoise"), nil);
  EXPECT_FALSE(defaults->boolForKey("KXFilterNoise"));

  defaults->setBool(YES, "KXFilterNoise");
  // Too large for 32 bits, so a value cut to an int on the way to the file or back would show.
  defaults->setInteger(-1234567890123LL, "Big");
  // 0.1 has no exact binary form, so writing it with too few digits would read back as another
  // double.
  defaults->setDouble(0.1, "Tenth");
  defaults->setObject(NSStr("Grüße"), "Text");
  defaults->setObject(NSArray::arrayWithObjects({NSNumber::numberWithInt(3), NSStr("x")}), "List");
  defaults->setObject(NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(NO), "inner"), "Table");
  // The length is given because the data starts with a zero byte, where a C string would end.
  defaults->setObject(NSData::dataWithBytes("\0\1\2", 3), "Bytes");
  defaults->setBool(YES, "Gone");
  defaults->removeObjectForKey("Gone");

  // Written at once, without synchronize, as a dictionary property list.
  auto list = parse(file);
  ASSERT_TRUE(list);
  ASSERT_EQ(CFGetTypeID(list.get()), CFDictionaryGetTypeID());
  // Eight keys were set and "Gone" was removed again, which leaves seven.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(list.get())), 7);

  auto again = nextRun();
  // `defaults` is still held here, so a different pointer proves that the values below come from a
  // new object.
  ASSERT_NE(again, defaults);
  EXPECT_TRUE(again->boolForKey("KXFilterNoise"));
  EXPECT_EQ(again->integerForKey("Big"), -1234567890123LL);
  EXPECT_EQ(again->doubleForKey("Tenth"), 0.1) << "doubles keep every bit";
  EXPECT_EQ(again->stringForKey("Text"), NSStr("Grüße"));
  auto array = std::dynamic_pointer_cast<NSArray>(again->objectForKey("List"));
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->isEqual(NSArray::arrayWithObjects({NSNumber::numberWithInt(3), NSStr("x")}).get()));
  auto table = std::dynamic_pointer_cast<NSDictionary>(again->objectForKey("Table"));
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->objectForKey("inner")->isEqual(NSNumber::numberWithBool(NO).get()));
  EXPECT_TRUE(again->objectForKey("Bytes")->isEqual(NSData::dataWithBytes("\0\1\2", 3).get()));
  EXPECT_EQ(again->objectForKey("Gone"), nil);

  // Atomic writes leave no temporary file; the folder and file are the user's alone.
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.plist"});
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Only the path is worked out, from the two variables as they stand at each call, so folders such
// as /srv/cfg need not exist.
TEST_F(UserDefaultsTest, WhereTheFileIs) {
  struct Case {
    const char* name;
    const char* xdg;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME absolute", "/srv/cfg", "/home/a", "/srv/cfg/kantorix/defaults.plist"},
      {"trailing slashes dropped", "/srv/cfg//", "/home/a", "/srv/cfg/kantorix/defaults.plist"},
      {"relative XDG_CONFIG_HOME ignored", "cfg", "/home/a", "/home/a/.config/kantorix/defaults.plist"},
      {"empty XDG_CONFIG_HOME ignored", "", "/home/a", "/home/a/.config/kantorix/defaults.plist"},
      {"unset XDG_CONFIG_HOME", nullptr, "/home/b", "/home/b/.config/kantorix/defaults.plist"},
  };
  for (const auto& c : cases) {
    // Unset and empty are separate rows: nullptr removes the variable, while "" leaves it set with
    // no text. Both must fall back to HOME.
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(NSUserDefaults::standardDefaultsPath(), c.expected) << c.name;
  }
}

TEST_F(UserDefaultsTest, MalformedFilesReadAsEmptyAndAreKeptAside) {
  // The array is a well-formed property list with the wrong type at the top, and the junk starts
  // with the binary format's own signature, so neither a successful parse nor a look at the first
  // bytes is enough to accept a file.
  const std::pair<const char*, std::string> cases[] = {
      {"text", "filter = on\n"},
      {"truncated XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>A</key><true/>"},
      {"an array at the top", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>"},
      {"empty", ""},
      {"binary junk", std::string("bplist00\xff\xfe\x01\x02", 12)},
  };
  // mkdir makes one level at a time, so the parent comes first.
  mkdir((root + "/config").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  int round = 0;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ++round;
    writeBytes(file, bytes);
    // Starts capturing before the file is read, because the one expected message comes from the
    // read and not from the later write.
    LogCapture log;
    auto defaults = nextRun();
    EXPECT_EQ(defaults->dictionaryRepresentation()->count(), 0u);
    EXPECT_EQ(log.messages().size(), 1u) << log.all();
    EXPECT_EQ(readBytes(file), bytes) << "reading changes nothing";

    // The first change is what moves the broken file aside and puts a good one in its place; until
    // then the file is untouched.
    defaults->setBool(YES, "KXFilterNoise");
    EXPECT_EQ(log.messages().size(), 1u) << "still the one line: " << log.all();
    // Round 1 expects defaults.plist.broken, round 2 defaults.plist.broken-2, round 3
    // defaults.plist.broken-3: an occupied name is passed over, not replaced.
    std::string aside = file + ".broken" + (round == 1 ? std::string() : "-" + std::to_string(round));
    EXPECT_EQ(readBytes(aside), bytes) << "the broken file is kept whole, earlier ones too";
    // One kept file per round so far plus the new defaults.plist: in round 3 that is 3 + 1 = 4.
    // For the empty case this count is what proves that the kept file exists.
    EXPECT_EQ(namesIn(folder).size(), static_cast<size_t>(round + 1));
    EXPECT_TRUE(nextRun()->boolForKey("KXFilterNoise"));
    // Only the kept files stay for the next round, whose expected name depends on them.
    ASSERT_EQ(unlink(file.c_str()), 0);
  }
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsLeftAlone) {
  mkdir((root + "/config").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  const std::string kept =
      "<?xml version=\"1.0\"?><plist "
      "version=\"1.0\"><dict><key>Count</key><integer>1</integer></dict></plist>";
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made here
    std::function<void()> undo;
  };
  // Opening a FIFO for reading normally blocks until a writer comes, so that row also shows that
  // nextRun returns at all.
  const Case cases[] = {
      {"a folder", [&] { return mkdir(file.c_str(), 0700) == 0; }, [&] { rmdir(file.c_str()); }},
      {"a FIFO", [&] { return mkfifo(file.c_str(), 0600) == 0; }, [&] { unlink(file.c_str()); }},
      {"no read permission",
       [&] {
         if (geteuid() == 0) return false;  // root reads it anyway
         writeBytes(file, kept);
         // Write-only: the file could be written over although its Count of 1 cannot be read, and
         // that loss is what must not happen.
         return chmod(file.c_str(), 0200) == 0;
       },
       [&] { unlink(file.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make()) continue;
    struct stat before {
    }, after{};
    // The inode and mode are noted before the defaults object first meets the file, to compare
    // once it is gone.
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    {
      // One capture spans the read, both changes and the synchronize, so a message per failed
      // write would make the count too high.
      LogCapture log;
      auto defaults = nextRun();
      EXPECT_EQ(defaults->objectForKey("Count"), nil);
      defaults->setInteger(5, "Count");
      defaults->setInteger(6, "Count");
      EXPECT_EQ(defaults->integerForKey("Count"), 6) << "the change holds for this run";
      EXPECT_FALSE(defaults->synchronize());
      EXPECT_EQ(log.messages().size(), 1u) << log.all();
    }
    // The object is dropped before the second lstat, so anything done to the file at that point
    // would show as well.
    NSUserDefaults::resetStandardUserDefaults();
    ASSERT_EQ(lstat(file.c_str(), &after), 0);
    // Renaming a new file into place would give the path another inode.
    EXPECT_EQ(before.st_ino, after.st_ino) << "still the same file";
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.plist"});
    c.undo();
  }
}

// A dotfiles manager (GNU Stow, say) keeps the file elsewhere and links it in: a write goes to
// the file the link points to, and the link stays.
TEST_F(UserDefaultsTest, ALinkedFileIsWrittenWhereItPoints) {
  const std::string dotfiles = root + "/dotfiles";
  const std::string target = dotfiles + "/kantorix-defaults.plist";
  mkdir((root + "/config").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  mkdir(dotfiles.c_str(), 0700);
  writeBytes(target,
             "<?xml version=\"1.0\"?><plist "
             "version=\"1.0\"><dict><key>Count</key><integer>1</integer></dict></plist>");
  // A relative link is resolved from the folder that holds it: from root/config/kantorix, two
  // levels up is root, then dotfiles.
  ASSERT_EQ(symlink("../../dotfiles/kantorix-defaults.plist", file.c_str()), 0);

  auto defaults = nextRun();
  EXPECT_EQ(defaults->integerForKey("Count"), 1);
  defaults->setInteger(7, "Count");
  EXPECT_TRUE(defaults->synchronize());

  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file either way.
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(nextRun()->integerForKey("Count"), 7);
  EXPECT_NE(readBytes(target).find("<integer>7</integer>"), std::string::npos) << readBytes(target);
  EXPECT_EQ(namesIn(dotfiles), std::vector<std::string>{"kantorix-defaults.plist"}) << "no temporary is left";
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.plist"});
}

TEST_F(UserDefaultsTest, TwoProgramsKeepEachOthersChanges) {
  // The host and an editor in another host, each with its own copy of the file.
  auto first = std::make_shared<NSUserDefaults>(file);
  // Both objects are made before the file exists, so each starts empty and knows only its own
  // changes.
  auto second = std::make_shared<NSUserDefaults>(file);
  first->setBool(YES, "KXFilterNoise");
  first->setInteger(3, "Removed");
  second->removeObjectForKey("Removed");  // not in second's copy: nothing to write
  // This write must add its key to what the file holds now. Writing out second's own copy alone
  // would lose the two keys that first has just written.
  second->setInteger(640, "KXWindowWidth");
  auto third = std::make_shared<NSUserDefaults>(file);
  EXPECT_TRUE(third->boolForKey("KXFilterNoise"));
  EXPECT_EQ(third->integerForKey("KXWindowWidth"), 640);
  EXPECT_EQ(third->integerForKey("Removed"), 3);

  EXPECT_EQ(first->objectForKey("KXWindowWidth"), nil) << "not read again before a synchronize";
  EXPECT_TRUE(first->synchronize());
  EXPECT_EQ(first->integerForKey("KXWindowWidth"), 640);
  // Unlike second's removal above, this one reaches the file, because first has the key.
  first->removeObjectForKey("Removed");
  EXPECT_EQ(std::make_shared<NSUserDefaults>(file)->objectForKey("Removed"), nil);
}

TEST_F(UserDefaultsTest, AnUnchangedValueIsNotWrittenAgain) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setBool(YES, "KXFilterNoise");
  struct stat before {
  }, after{};
  // Taken after the first write, which creates the file; the three calls that follow must leave
  // this inode in place.
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  defaults->setBool(YES, "KXFilterNoise");
  defaults->setObject(NSNumber::numberWithInt(1), "KXFilterNoise");  // YES equals 1
  defaults->removeObjectForKey("NeverSet");
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "every write renames a new file into place";
}

TEST_F(UserDefaultsTest, ValuesReadAsTheTypeAskedFor) {
  struct Case {
    const char* name;
    id value;
    BOOL asBool;
    NSInteger asInteger;
    double asDouble;
  };
  // Reals are cut towards zero, 2.75 to 2. In strings a leading space is skipped, so " 42.5" gives
  // 42 and 42.5, while "YES" is true but has no digits and counts as 0. Data and arrays are not
  // converted, even when they contain a 1.
  const Case cases[] = {
      {"YES", NSNumber::numberWithBool(YES), YES, 1, 1.0},
      {"real", NSNumber::numberWithDouble(2.75), YES, 2, 2.75},
      {"zero", NSNumber::numberWithInt(0), NO, 0, 0.0},
      {"string YES", NSStr("YES"), YES, 0, 0.0},
      {"string true", NSStr("true"), YES, 0, 0.0},
      {"string number", NSStr(" 42.5"), YES, 42, 42.5},
      {"string NO", NSStr("NO"), NO, 0, 0.0},
      {"data", NSData::dataWithBytes("1", 1), NO, 0, 0.0},
      {"array", NSArray::arrayWithObject(NSNumber::numberWithInt(1)), NO, 0, 0.0},
  };
  auto defaults = NSUserDefaults::standardUserDefaults();
  for (const auto& c : cases) {
    defaults->setObject(c.value, "Key");
    EXPECT_EQ(defaults->boolForKey("Key"), c.asBool) << c.name;
    EXPECT_EQ(defaults->integerForKey("Key"), c.asInteger) << c.name;
    EXPECT_EQ(defaults->doubleForKey("Key"), c.asDouble) << c.name;
  }
  // The key still holds the array of the last row.
  EXPECT_EQ(defaults->stringForKey("Key"), nil) << "an array is not a string";
}

TEST_F(UserDefaultsTest, RegisteredValuesAreSeenButNeverWritten) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  // Registered values lie beneath the set ones: a lookup falls through to them only while the key
  // has no set value.
  defaults->registerDefaults(
      NSDictionary::dictionaryWithEntries({{NSStr("KXFilterNoise"), NSNumber::numberWithBool(YES)},
                                           {NSStr("Other"), NSNumber::numberWithInt(9)}}));
  EXPECT_TRUE(defaults->boolForKey("KXFilterNoise"));
  defaults->setBool(NO, "KXFilterNoise");
  EXPECT_FALSE(defaults->boolForKey("KXFilterNoise")) << "a set value wins";
  defaults->removeObjectForKey("KXFilterNoise");
  EXPECT_TRUE(defaults->boolForKey("KXFilterNoise")) << "the registered one shows again";
  EXPECT_EQ(defaults->integerForKey("Other"), 9);
  // The new object has had nothing registered, so "Other" could only come from the file.
  EXPECT_EQ(nextRun()->objectForKey("Other"), nil);
}

TEST_F(UserDefaultsTest, WhatAPropertyListCannotHoldIsRefused) {
  auto defaults = NSUserDefaults::standardUserDefaults();
  defaults->setInteger(1, "Kept");
  std::string before = readBytes(file);
  // The second and third rows hide the fault inside a container, so checking the outer type alone
  // would let them through. A property-list dictionary takes only strings as keys.
  const std::pair<const char*, id> cases[] = {
      {"plain object", NSObject::alloc<NSObject>()},
      {"in an array", NSArray::arrayWithObject(NSObject::alloc<NSObject>())},
      {"a number as a key", NSDictionary::dictionaryWithObject(NSStr("v"), NSNumber::numberWithInt(1))},
  };
  for (const auto& [name, value] : cases) {
    LogCapture log;
    // The key already has a value, so this shows that a refused set neither replaces nor removes
    // it.
    defaults->setObject(value, "Kept");
    EXPECT_EQ(log.messages().size(), 1u) << name;
    EXPECT_EQ(defaults->integerForKey("Kept"), 1) << name;
  }
  // Compared byte for byte after all three refusals.
  EXPECT_EQ(readBytes(file), before);
}

}  // namespace
