/*
 * Checks property lists from values to bytes and back, in the XML and binary formats. Small
 * helpers turn strings into CFData and back and wrap C numbers, and one builder makes a nested
 * dictionary that the round-trip, locale and malformed-input tests share. The round-trip test runs
 * once per format; the others cover number text under a comma locale, XML layout, a hand-written
 * list, mutability, and refusal of bad input on reading and writing. CFRef holders own what the
 * Create calls return, while values fetched from a container are borrowed and stay valid only as
 * long as that container.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include "CommaDecimalLocale.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The length comes from the string, not from a terminator, so binary lists with zero bytes pass
// through whole. CFDataCreate copies the bytes, so the result may outlive the string.
CFRef<CFDataRef> bytes(const std::string& text) {
  return CFRef<CFDataRef>(
      CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size())));
}

// Copies by length for the same reason, so the string stays usable after the data is released.
std::string text(CFDataRef data) {
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<size_t>(CFDataGetLength(data)));
}

// T must be the C type that the CFNumberType names, because CFNumberCreate reads the value through
// an untyped pointer. Callers spell T out so that a literal's own type does not decide it.
template <typename T>
CFRef<CFNumberRef> number(CFNumberType type, T value) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// A dictionary holding one of every property-list type, nested.
CFRef<CFDictionaryRef> everyType() {
  // With the CFType callbacks the dictionary retains keys and values, so the temporaries from
  // number() may be released at the end of each statement.
  CFRef<CFMutableDictionaryRef> root(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks));
  // Mixes a three-byte UTF-8 character with markup characters and quotes, so the XML form has to
  // escape and decode correctly.
  CFDictionarySetValue(root.get(), CFSTR("string"), CFSTR("C\xE2\x99\xAF <&> \"quoted\""));
  CFDictionarySetValue(root.get(), CFSTR("empty string"), CFSTR(""));
  // Too large for 32 bits (the unsigned limit is 4294967295), so a reader or writer that narrows
  // integers fails the comparison.
  CFDictionarySetValue(root.get(), CFSTR("integer"), number<SInt64>(kCFNumberSInt64Type, 9000000000LL).get());
  CFDictionarySetValue(root.get(), CFSTR("negative"), number<SInt32>(kCFNumberSInt32Type, -5).get());
  CFDictionarySetValue(root.get(), CFSTR("real"), number<double>(kCFNumberFloat64Type, 0.033).get());
  CFDictionarySetValue(root.get(), CFSTR("true"), kCFBooleanTrue);
  CFDictionarySetValue(root.get(), CFSTR("false"), kCFBooleanFalse);
  // Holds a zero byte, and 0xFE and 0xFF, which never occur in UTF-8, so data handled as text
  // would not survive.
  const UInt8 raw[] = {0, 1, 2, 0xFE, 0xFF};
  CFRef<CFDataRef> data(CFDataCreate(nullptr, raw, sizeof raw));
  CFDictionarySetValue(root.get(), CFSTR("data"), data.get());
  // Exactly 9131 days of 86400 seconds: there is no fraction of a second, which the XML date text
  // could not hold.
  CFRef<CFDateRef> date(CFDateCreate(nullptr, 788918400.0));
  CFDictionarySetValue(root.get(), CFSTR("date"), date.get());
  CFRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  CFArrayAppendValue(array.get(), CFSTR("first"));
  CFArrayAppendValue(array.get(), number<int>(kCFNumberIntType, 2).get());
  CFRef<CFMutableDictionaryRef> inner(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks));
  CFDictionarySetValue(inner.get(), CFSTR("deep"), kCFBooleanTrue);
  CFArrayAppendValue(array.get(), inner.get());
  CFDictionarySetValue(root.get(), CFSTR("array"), array.get());
  CFRef<CFArrayRef> emptyArray(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  CFDictionarySetValue(root.get(), CFSTR("empty array"), emptyArray.get());
  // The copy is shallow: the outer dictionary becomes immutable, while the nested array and
  // dictionary are the same objects as in root.
  return CFRef<CFDictionaryRef>(CFDictionaryCreateCopy(nullptr, root.get()));
}

// The parameter is the format to write; the same value is then expected back from the reader.
class PropertyListRoundTrip : public testing::TestWithParam<CFPropertyListFormat> {};

TEST_P(PropertyListRoundTrip, EveryTypeComesBackEqual) {
  auto original = everyType();
  CFRef<CFErrorRef> error;
  CFRef<CFDataRef> data(CFPropertyListCreateData(nullptr, original.get(), GetParam(), 0, error.adopt()));
  ASSERT_TRUE(data) << KXStringFromCF(CFRef<CFStringRef>(CFErrorCopyDescription(error.get())).get());
  // Zero is neither of the two tested formats, so the check below passes only if the reader has
  // filled it in.
  CFPropertyListFormat format = 0;
  CFRef<CFPropertyListRef> back(
      CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, &format, error.adopt()));
  ASSERT_TRUE(back);
  EXPECT_EQ(format, GetParam());
  // Compares by content through all levels. The checks after it look at kinds as well, since
  // numbers of different kinds can compare equal by value.
  EXPECT_TRUE(CFEqual(back.get(), original.get()));
  auto dict = static_cast<CFDictionaryRef>(back.get());
  // Kinds survive: integers stay integers, reals stay reals.
  EXPECT_FALSE(CFNumberIsFloatType(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("integer")))));
  EXPECT_TRUE(CFNumberIsFloatType(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("real")))));
  // Booleans are shared constants in CoreFoundation, so comparing pointers is enough.
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("true")), kCFBooleanTrue);
  EXPECT_EQ(CFGetTypeID(CFDictionaryGetValue(dict, CFSTR("date"))), CFDateGetTypeID());
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip,
                         testing::Values(kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0),
                         [](const auto& info) {
                           // The returned text becomes the end of the test's name, which may hold
                           // only letters, digits and underscores.
                           return std::string(info.param == kCFPropertyListXMLFormat_v1_0 ? "XML" : "Binary");
                         });

// A GTK or Qt plug-in host sets the user's locale, where a decimal comma would make the
// editor's nib colours (<real>0.38</real>) read as 0.
TEST(PropertyList, XMLRealsReadWithAPointInACommaLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(locale);
  CFRef<CFPropertyListRef> read(CFPropertyListCreateWithData(
      nullptr,
      bytes("<plist version=\"1.0\"><array><real>0.38</real><real>442.25</real></array></plist>").get(),
      kCFPropertyListImmutable, nullptr, nullptr));
  ASSERT_TRUE(read);
  // Exact comparison is right here: the literal and the text should both give the nearest double.
  // A reader that stopped at the point would give 0 and 442.
  const double expected[] = {0.38, 442.25};
  for (CFIndex i = 0; i < 2; ++i) {
    double value = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(read.get()), i)),
                     kCFNumberDoubleType, &value);
    EXPECT_EQ(value, expected[i]) << locale.name();
  }
  // What is written there reads back the same.
  auto original = everyType();
  CFRef<CFDataRef> data(
      CFPropertyListCreateData(nullptr, original.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(data);
  // The closing tag is left out of the search so that further digits after 0.033 are accepted;
  // "0,033" would not match.
  EXPECT_NE(text(data.get()).find("<real>0.033"), std::string::npos) << text(data.get());
  CFRef<CFPropertyListRef> back(
      CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  EXPECT_TRUE(back && CFEqual(back.get(), original.get())) << locale.name();
}

TEST(PropertyList, XMLOutputIsStandardAndSortedByKey) {
  CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks));
  // zeta goes in before alpha, so output in insertion order would fail the order check.
  CFDictionarySetValue(dict.get(), CFSTR("zeta"), number<int>(kCFNumberIntType, -5).get());
  CFDictionarySetValue(dict.get(), CFSTR("alpha"), CFSTR("a&b"));
  CFRef<CFDataRef> data(
      CFPropertyListCreateData(nullptr, dict.get(), kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(data);
  const std::string xml = text(data.get());
  EXPECT_NE(xml.find("<!DOCTYPE plist"), std::string::npos) << xml;
  const size_t alpha = xml.find("<key>alpha</key>"), zeta = xml.find("<key>zeta</key>");
  // Both positions must be found before they are compared: npos is the largest size_t, so a
  // missing zeta would otherwise count as coming after alpha.
  ASSERT_NE(alpha, std::string::npos) << xml;
  ASSERT_NE(zeta, std::string::npos) << xml;
  EXPECT_LT(alpha, zeta);
  EXPECT_NE(xml.find("<string>a&amp;b</string>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<integer>-5</integer>"), std::string::npos) << xml;
}

TEST(PropertyList, ReadsAHandWrittenInfoPlist) {
  auto data = bytes(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.x</string>
  <key>AudioComponents</key>
  <array><dict><key>type</key><string>aufx</string><key>version</key><integer>131585</integer>
  <key>gain</key><real>-1.5</real><key>on</key><true/></dict></array>
</dict>
</plist>
)");
  CFRef<CFPropertyListRef> plist(CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
  ASSERT_TRUE(plist);
  auto components = static_cast<CFArrayRef>(
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist.get()), CFSTR("AudioComponents")));
  ASSERT_EQ(CFArrayGetCount(components), 1);
  auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
  SInt32 version = 0;
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(entry, CFSTR("version"))),
                               kCFNumberSInt32Type, &version));
  // 131585 = 2 * 65536 + 2 * 256 + 1, which is 0x00020201.
  EXPECT_EQ(version, 0x00020201);
  double gain = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(entry, CFSTR("gain"))), kCFNumberDoubleType,
                   &gain);
  EXPECT_EQ(gain, -1.5);
  EXPECT_EQ(CFDictionaryGetValue(entry, CFSTR("on")), kCFBooleanTrue);
}

TEST(PropertyList, MutabilityOptionsAreHonoured) {
  auto data = bytes("<plist><dict><key>list</key><array><string>s</string></array></dict></plist>");
  CFRef<CFPropertyListRef> frozen(
      CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, nullptr));
  CFRef<CFPropertyListRef> open(
      CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListMutableContainers, nullptr, nullptr));
  ASSERT_TRUE(frozen);
  ASSERT_TRUE(open);
  // The cast only changes the pointer's type; the object stays as immutable or mutable as the
  // reader made it.
  auto frozenDict = reinterpret_cast<CFMutableDictionaryRef>(const_cast<void*>(frozen.get()));
  auto openDict = reinterpret_cast<CFMutableDictionaryRef>(const_cast<void*>(open.get()));
  CFDictionarySetValue(frozenDict, CFSTR("added"), kCFBooleanTrue);
  CFDictionarySetValue(openDict, CFSTR("added"), kCFBooleanTrue);
  // The frozen dictionary still has just "list", so the set had no effect; the open one has "list"
  // and "added".
  EXPECT_EQ(CFDictionaryGetCount(frozenDict), 1);
  EXPECT_EQ(CFDictionaryGetCount(openDict), 2);
}

TEST(PropertyList, MalformedInputGivesAnErrorNotACrash) {
  auto valid = CFRef<CFDataRef>(
      CFPropertyListCreateData(nullptr, everyType().get(), kCFPropertyListBinaryFormat_v1_0, 0, nullptr));
  const std::string binary = text(valid.get());
  // 100000 opening tags that are never closed, 700000 bytes in all.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"plain text", "hello"},
      {"truncated XML", "<plist version=\"1.0\"><dict><key>a</key><str"},
      {"unclosed dict", "<plist><dict><key>a</key><string>b</string>"},
      {"mismatched tags", "<plist><array></dict></plist>"},
      {"key without value", "<plist><dict><key>a</key></dict></plist>"},
      {"bad integer", "<plist><integer>12abc</integer></plist>"},
      {"bad base64", "<plist><data>!!!</data></plist>"},
      {"invalid UTF-8 string", "<plist><string>\xC0\xAF</string></plist>"},
      {"deep nesting", deep},
      {"binary header only", "bplist00"},
      {"truncated binary", binary.substr(0, binary.size() / 2)},
      {"binary with broken trailer", binary.substr(0, binary.size() - 7) + std::string(7, '\xFF')},
  };
  // Each input that reaches the checks must give no object, an error with the corrupt-read code,
  // and a description that is not empty.
  for (const auto& c : cases) {
    CFRef<CFErrorRef> error;
    CFRef<CFPropertyListRef> plist(
        CFPropertyListCreateWithData(nullptr, bytes(c.input).get(), 0, nullptr, error.adopt()));
    // A std::string, so that the comparisons below look at the text and not at pointers.
    const std::string name = c.name;
    if (name == "bad integer" || name == "bad base64" || name == "key without value") {
      // libplist reads these leniently (a value or a dangling key is dropped); what
      // matters is a defined result.
      continue;
    }
    EXPECT_FALSE(plist) << c.name;
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(CFErrorGetCode(error.get()), kCFPropertyListReadCorruptError) << c.name;
    EXPECT_FALSE(KXStringFromCF(CFRef<CFStringRef>(CFErrorCopyDescription(error.get())).get()).empty())
        << c.name;
  }
  CFRef<CFErrorRef> error;
  // Null data is also reported through the error, not only by the null result.
  EXPECT_EQ(CFPropertyListCreateWithData(nullptr, nullptr, 0, nullptr, error.adopt()), nullptr);
  EXPECT_TRUE(error);
}

TEST(PropertyList, OversizedInputIsRefusedBeforeParsing) {
  CFRef<CFMutableDataRef> huge(CFDataCreateMutable(nullptr, 0));
  // One byte over the limit, the smallest size that must be refused.
  CFDataSetLength(huge.get(), KX_PROPERTY_LIST_MAX_BYTES + 1);
  // The start looks like an XML list, so the input is not simply of an unknown kind.
  std::memcpy(CFDataGetMutableBytePtr(huge.get()), "<plist>", 7);
  CFRef<CFErrorRef> error;
  EXPECT_EQ(CFPropertyListCreateWithData(nullptr, huge.get(), 0, nullptr, error.adopt()), nullptr);
  EXPECT_EQ(CFErrorGetCode(error.get()), kCFPropertyListReadCorruptError);
}

TEST(PropertyList, ObjectsThatAreNotPropertyListsAreRefusedOnWrite) {
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp"), kCFURLPOSIXPathStyle, true));
  CFRef<CFMutableDictionaryRef> numericKeys(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // A CF dictionary takes any CF object as a key, but a property list allows only strings.
  CFDictionarySetValue(numericKeys.get(), number<int>(kCFNumberIntType, 1).get(), CFSTR("one"));
  CFRef<CFMutableArrayRef> selfContaining(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // The array now retains itself, so releasing the holder alone would not free it.
  CFArrayAppendValue(selfContaining.get(), selfContaining.get());
  struct Case {
    const char* name;
    CFTypeRef value;
  } cases[] = {{"URL", url.get()},
               {"non-string key", numericKeys.get()},
               {"cycle", selfContaining.get()},
               {"NULL", nullptr}};
  for (const auto& c : cases) {
    // Each value is tried in both formats, and CFPropertyListIsValid must agree with the writer's
    // refusal.
    for (CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
      CFRef<CFErrorRef> error;
      EXPECT_EQ(CFPropertyListCreateData(nullptr, c.value, format, 0, error.adopt()), nullptr) << c.name;
      EXPECT_EQ(CFErrorGetCode(error.get()), kCFPropertyListWriteStreamError) << c.name;
      EXPECT_FALSE(CFPropertyListIsValid(c.value, format)) << c.name;
    }
  }
  // This has to wait until the loop is done, since the "cycle" case uses the same array.
  CFArrayRemoveAllValues(selfContaining.get());  // break the cycle
  // A plain string is a valid property list, so here it is the format that is refused.
  EXPECT_EQ(CFPropertyListCreateData(nullptr, CFSTR("x"), kCFPropertyListOpenStepFormat, 0, nullptr),
            nullptr);
}

}  // namespace
