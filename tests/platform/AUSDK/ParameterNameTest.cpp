// The parameter name filler: the CF name, its flags and the fixed-size UTF-8 copy.
#include <AUSDK/AUSDK.h>
#include <CoreFoundation/CFHelpers.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Rows sit on both sides of the limit: 51 bytes plus the terminator fill the field, so 51
// characters survive whole and 80 are cut to 51.
TEST(FillInParameterName, CopiesTheNameAndSetsTheFlags) {
  const struct {
    const char* name;
    std::string text;
    bool release;
    std::string expected;
  } rows[] = {
      {"short", "Dot Size", false, "Dot Size"},
      {"released", "Octave", true, "Octave"},
      {"exactly 51 bytes", std::string(51, 'b'), false, std::string(51, 'b')},
      {"too long", std::string(80, 'c'), false, std::string(51, 'c')},
      // A 2-byte character straddles the 51-byte limit: cut before it, never inside.
      {"cut at a character boundary", std::string(50, 'a') + "\xC3\xA9\xC3\xA9", false, std::string(50, 'a')},
      {"empty", "", false, ""},
  };
  for (const auto& row : rows) {
    AudioUnitParameterInfo info{};
    // Filling the field with 'x' first makes a forgotten terminator visible: the check of the last
    // byte would find 'x', even for the short and empty names.
    std::memset(info.name, 'x', sizeof info.name);
    // One flag is already set so that a filler which assigned the flags, rather than adding to
    // them, would fail.
    info.flags = kAudioUnitParameterFlag_IsReadable;
    CFRef<CFStringRef> cf(KXStringCreateFromUTF8(row.text));
    AUBase::FillInParameterName(info, cf.get(), row.release);
    EXPECT_EQ(std::string(info.name), row.expected) << row.name;
    EXPECT_EQ(info.name[sizeof info.name - 1], '\0') << row.name;
    // Pointer equality: the info holds the caller's own string object, not a copy of it.
    EXPECT_EQ(info.cfNameString, cf.get()) << row.name;
    EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_HasCFNameString) << row.name;
    EXPECT_TRUE(info.flags & kAudioUnitParameterFlag_IsReadable) << row.name << ": other flags kept";
    EXPECT_EQ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0, row.release) << row.name;
  }
}

}  // namespace
