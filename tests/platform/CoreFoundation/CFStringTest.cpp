/*
 * Checks CFString, the CFRef holder and the basic retain and release calls against fixed expected
 * results. Text usually goes in as UTF-8 through make() and comes back through KXStringFromCF, so
 * a failed comparison prints readable text. Functions with Create or Copy in their name hand one
 * reference to the caller, which a CFRef drops at the end of its scope, while CFSTR constants are
 * used without an owner. The tests keep no state for one another and can run in any order.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include "CommaDecimalLocale.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// The result owns the one reference that the create call returns, and is null if the text is
// refused. In a call such as make("2.0").get() the temporary lives until the end of the full
// expression, so the raw pointer is good for that call but must not be stored.
CFRef<CFStringRef> make(const char* text) {
  return CFRef<CFStringRef>(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
}

TEST(CFString, ConstantStringsAreInternedAndImmortal) {
  CFStringRef a = CFSTR("kCFRunLoopDefaultMode");
  EXPECT_EQ(a, CFSTR("kCFRunLoopDefaultMode"));
  EXPECT_EQ(a, kCFRunLoopDefaultMode);
  // Ten releases without a matching retain would destroy a counted object. Reading the text
  // afterwards shows that releasing a constant string has no effect.
  for (int i = 0; i < 10; ++i) CFRelease(a);
  EXPECT_EQ(KXStringFromCF(a), "kCFRunLoopDefaultMode");
  EXPECT_NE(CFSTR("a"), CFSTR("b"));
}

TEST(CFString, ConstantStringsFromManyThreadsAreOneObject) {
  // The vector has its full size before a thread starts, and each thread writes only its own
  // element, so no lock is needed. The joins make the writes visible to the loop that reads them.
  std::vector<CFStringRef> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = CFSTR("raced literal"); });
  for (auto& t : threads) t.join();
  // This compares pointers, not text: threads racing to create the constant must all get the same
  // object.
  for (CFStringRef s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(CFString, LengthCountsUTF16Units) {
  struct Case {
    const char* name;
    const char* utf8;
    // UTF-16 units can differ from both bytes and characters: "été" is 5 bytes and 3 units, while
    // U+1D11E is 4 bytes, one character and 2 units.
    CFIndex length;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"two-byte", "\xC3\xA9t\xC3\xA9", 3},     // été
      {"sharp sign", "C\xE2\x99\xAF", 2},       // C♯
      {"astral plane", "\xF0\x9D\x84\x9E", 2},  // 𝄞, a surrogate pair
  };
  for (const auto& c : cases) {
    auto s = make(c.utf8);
    // Stops here on null, since the lines below use the string. The empty text must also give an
    // object, not null.
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(CFStringGetLength(s.get()), c.length) << c.name;
    EXPECT_EQ(KXStringFromCF(s.get()), c.utf8) << c.name;
  }
}

TEST(CFString, InvalidBytesAreRefused) {
  // Several rows would decode to something plausible if the decoder only joined the bits: C0 AF
  // would give 0x2F, a slash, ED A0 80 would give U+D800, and F4 90 80 80 would give U+110000. The
  // whole string must be refused, with no replacement character put in.
  struct Case {
    const char* name;
    std::string bytes;
    CFStringEncoding encoding;
  } cases[] = {
      {"lone continuation byte", "a\x80z", kCFStringEncodingUTF8},
      {"truncated sequence", "\xE2\x99", kCFStringEncodingUTF8},
      {"overlong slash", "\xC0\xAF", kCFStringEncodingUTF8},
      {"surrogate", "\xED\xA0\x80", kCFStringEncodingUTF8},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kCFStringEncodingUTF8},
      {"8-bit in ASCII", "caf\xE9", kCFStringEncodingASCII},
      {"unknown encoding", "abc", 0x7777},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c.bytes.data()),
                                      static_cast<CFIndex>(c.bytes.size()), c.encoding, false),
              nullptr)
        << c.name;
  }
  EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, nullptr, 3, kCFStringEncodingUTF8, false), nullptr);
  // The pointer is valid here, so the negative length alone must cause the refusal.
  EXPECT_EQ(
      CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>("x"), -1, kCFStringEncodingUTF8, false),
      nullptr);
}

TEST(CFString, Latin1IsDecodedAndEncoded) {
  // The single byte E9 is é in Latin-1 but an incomplete sequence in UTF-8, so the result depends
  // on the encoding argument being honoured. As UTF-8 the letter becomes C3 A9.
  CFRef<CFStringRef> s(CFStringCreateWithCString(nullptr, "caf\xE9", kCFStringEncodingISOLatin1));
  ASSERT_TRUE(s);
  EXPECT_EQ(KXStringFromCF(s.get()), "caf\xC3\xA9");
  char latin1[8];
  ASSERT_TRUE(CFStringGetCString(s.get(), latin1, sizeof latin1, kCFStringEncodingISOLatin1));
  EXPECT_STREQ(latin1, "caf\xE9");
  char ascii[8];
  // é has no ASCII form, so the conversion must fail and not substitute another character.
  EXPECT_FALSE(CFStringGetCString(s.get(), ascii, sizeof ascii, kCFStringEncodingASCII));
  EXPECT_EQ(CFStringGetCStringPtr(s.get(), kCFStringEncodingASCII), nullptr);
  // This pointer refers to the string's own storage, so it is neither freed nor used after s is
  // gone. Core Foundation in general may return null here; this test requires a direct pointer for
  // UTF-8.
  EXPECT_STREQ(CFStringGetCStringPtr(s.get(), kCFStringEncodingUTF8), "caf\xC3\xA9");
}

TEST(CFString, GetCStringNeedsRoomForTheTerminator) {
  auto s = make("tune");
  // "tune" is 4 bytes and its terminator makes 5, so one buffer fits exactly and the other is one
  // byte short.
  char exact[5], small[4];
  EXPECT_TRUE(CFStringGetCString(s.get(), exact, sizeof exact, kCFStringEncodingUTF8));
  EXPECT_STREQ(exact, "tune");
  EXPECT_FALSE(CFStringGetCString(s.get(), small, sizeof small, kCFStringEncodingUTF8));
  // A failed call that has room for at least one byte leaves an empty string, so a caller that
  // overlooks the result reads no cut-off text.
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(CFStringGetCString(s.get(), small, 0, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetCString(nullptr, exact, sizeof exact, kCFStringEncodingUTF8));
  // The maximum size is enough for every string of that length.
  auto wide = make("\xE2\x99\xAF\xE2\x99\xAD");  // ♯♭
  // The maximum size does not include the terminator, hence the extra 1. The two signs are 2 units
  // but 6 bytes in UTF-8, so the buffer must come to at least 7.
  const CFIndex size =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(wide.get()), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  EXPECT_TRUE(CFStringGetCString(wide.get(), buffer.data(), size, kCFStringEncodingUTF8));
}

TEST(CFString, CompareAndAffixes) {
  // Without flags the first differing character decides: in "note9" and "note10" that is '9'
  // against '1', so note9 is greater. Compared numerically the digit runs count as 9 and 10, and
  // the order turns round. "ABC" sorts before "abc" because 'A' is 0x41 and 'a' is 0x61.
  struct Case {
    const char* a;
    const char* b;
    CFStringCompareFlags flags;
    CFComparisonResult expected;
  } cases[] = {
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"abc", "abd", 0, kCFCompareLessThan},
      {"b", "abc", 0, kCFCompareGreaterThan},
      {"ABC", "abc", 0, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"note9", "note10", 0, kCFCompareGreaterThan},
      {"note9", "note10", kCFCompareNumerically, kCFCompareLessThan},
      {"", "a", 0, kCFCompareLessThan},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFStringCompare(make(c.a).get(), make(c.b).get(), c.flags), c.expected)
        << c.a << " vs " << c.b << " flags " << c.flags;
  }
  auto version = make("1.0.1");
  EXPECT_TRUE(CFStringHasPrefix(version.get(), CFSTR("1.")));
  EXPECT_FALSE(CFStringHasPrefix(make("2.0").get(), CFSTR("1.")));
  // The string is shorter than the affix, here and in the "nib" case below; the answer must be
  // false, without reading beyond its end.
  EXPECT_FALSE(CFStringHasPrefix(make("1").get(), CFSTR("1.")));
  EXPECT_TRUE(CFStringHasSuffix(make("KantorixUI.nib").get(), CFSTR(".nib")));
  EXPECT_FALSE(CFStringHasSuffix(make("nib").get(), CFSTR(".nib")));
  EXPECT_TRUE(CFStringHasPrefix(version.get(), CFSTR("")));
}

TEST(CFString, FormatHandlesPrintfConversionsAndObjects) {
  CFRef<CFNumberRef> number;
  int value = 57;
  number.reset(CFNumberCreate(nullptr, kCFNumberIntType, &value));
  // The arguments are variadic, so each one's type must match its conversion: 42UL for %lu, and an
  // LL literal for a value that does not fit 32 bits. %% takes no argument, while %*d takes two,
  // the width 4 and the value 7, which gives "   7".
  CFRef<CFStringRef> s(
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d|%5.2f|%s|%@|%@|%%|%lu|%x|%lld|%*d"), -3, 3.14159,
                               "txt", CFSTR("obj"), number.get(), 42UL, 255u, -9000000000LL, 4, 7));
  EXPECT_EQ(KXStringFromCF(s.get()), "-3| 3.14|txt|obj|57|%|42|ff|-9000000000|   7");
  // The result is 5002 characters long, to show that formatting is not bound to a small fixed
  // buffer.
  std::string longText(5000, 'x');
  CFRef<CFStringRef> big(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("<%s>"), longText.c_str()));
  EXPECT_EQ(KXStringFromCF(big.get()), "<" + longText + ">");
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, nullptr), nullptr);
}

// A plug-in host may have set a locale with a decimal comma; numbers as text still use a '.'.
TEST(CFString, NumbersFormatAndParseWithAPointInACommaLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(locale);
  double real = 0.25;
  CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberDoubleType, &real));
  CFRef<CFStringRef> s(
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.1f|%g|%@"), 261.63, 0.5, number.get()));
  EXPECT_EQ(KXStringFromCF(s.get()), "261.6|0.5|0.25") << locale.name();
  // A parser that followed the locale would stop at the point and return 442. The value 442.5 is
  // exact in binary, so comparing with == is sound.
  EXPECT_EQ(CFStringGetDoubleValue(CFSTR("442.5")), 442.5) << locale.name();
}

TEST(CFString, MutableStringsAppendAndCopiesStayPut) {
  // A maximum length of 0 means that the string may grow without a limit.
  CFRef<CFMutableStringRef> m(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(m.get(), CFSTR("note"));
  CFStringAppendCString(m.get(), "C\xE2\x99\xAF", kCFStringEncodingUTF8);
  CFStringAppendFormat(m.get(), nullptr, CFSTR("%d"), 4);
  // The copy is taken before "!" is appended, so it must hold text of its own and not share the
  // mutable string's storage.
  CFRef<CFStringRef> copy(CFStringCreateCopy(nullptr, m.get()));
  CFStringAppend(m.get(), CFSTR("!"));
  EXPECT_EQ(KXStringFromCF(m.get()),
            "noteC\xE2\x99\xAF"
            "4!");
  EXPECT_EQ(KXStringFromCF(copy.get()),
            "noteC\xE2\x99\xAF"
            "4");
  // Appending to an immutable string is refused, not performed.
  CFStringRef immutable = copy.get();
  // The casts get past the type system, so only a check at run time can refuse the append.
  CFStringAppend(reinterpret_cast<CFMutableStringRef>(const_cast<__CFString*>(immutable)), CFSTR("x"));
  EXPECT_EQ(KXStringFromCF(copy.get()),
            "noteC\xE2\x99\xAF"
            "4");
}

// One string is created whole and the other built by appending. Hashed collections depend on equal
// objects having equal hashes, however they were made.
TEST(CFString, EqualStringsHashAlike) {
  auto a = make("same");
  CFRef<CFMutableStringRef> b(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(b.get(), CFSTR("same"));
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
  EXPECT_FALSE(CFEqual(a.get(), CFSTR("other")));
  EXPECT_FALSE(CFEqual(a.get(), nullptr));
}

TEST(CFRefHolder, AdoptsReleasesAndMoves) {
  CFStringRef raw = CFStringCreateWithCString(nullptr, "owned", kCFStringEncodingUTF8);
  CFRetain(raw);  // keep one of our own to watch the count
  {
    // The constructor adopts the reference without retaining, so the count stays at 2: one for raw
    // and one for a.
    CFRef<CFStringRef> a(raw);
    EXPECT_EQ(CFGetRetainCount(raw), 2);
    // A move hands the reference over and leaves a null, so the count does not change. Copying b
    // into c below does retain, giving 3.
    CFRef<CFStringRef> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(CFGetRetainCount(raw), 2);
    CFRef<CFStringRef> c = b;
    EXPECT_EQ(CFGetRetainCount(raw), 3);
    c.reset();
    EXPECT_EQ(CFGetRetainCount(raw), 2);
    // Unlike the constructor, retain() adds a reference of its own, for a pointer the caller does
    // not own.
    auto d = CFRef<CFStringRef>::retain(raw);
    EXPECT_EQ(CFGetRetainCount(raw), 3);
  }
  // b and d each gave up one reference at the end of the block, taking the count from 3 to 1; a
  // and c held nothing by then.
  EXPECT_EQ(CFGetRetainCount(raw), 1);
  CFRelease(raw);
  EXPECT_EQ(KXStringFromCF(nullptr), "");
}

TEST(CFBase, RetainReleaseAreAtomicAcrossThreads) {
  CFStringRef s = CFStringCreateWithCString(nullptr, "shared", kCFStringEncodingUTF8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([s] {
      // The pairs are balanced and the creator keeps its reference, so the count cannot reach 0
      // while the threads run. One lost update among the 80000 would leave a final count other
      // than 1.
      for (int k = 0; k < 10000; ++k) {
        CFRetain(s);
        CFRelease(s);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CFGetRetainCount(s), 1);
  CFRelease(s);
  // NULL is tolerated.
  CFRelease(nullptr);
  EXPECT_EQ(CFRetain(nullptr), nullptr);
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
}

}  // namespace
