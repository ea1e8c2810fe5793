/*
 * Pins down the value types: numbers, booleans, raw data and dates. The number tests build their
 * inputs with the number helper and walk through tables of cases, checking which kind is stored,
 * what a conversion returns and whether it reports loss. The data test checks lengths and bytes as
 * a buffer grows, and that bad arguments change nothing.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Passes the address of its own copy of value, so T must have the size that type stands for. That
// is why the 64-bit cases spell out the template argument: a bare 5 would deduce int and leave
// four bytes where eight are read.
template <typename T>
CFRef<CFNumberRef> number(CFNumberType type, T value) {
  return CFRef<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// The type asked for at creation need not be the one reported. Names that depend on the C type map
// to a fixed-width kind: int to SInt32, long long to SInt64 and double to Float64.
TEST(CFNumber, StoredKindIsCanonical) {
  struct Case {
    const char* name;
    CFRef<CFNumberRef> n;
    CFNumberType kind;
    bool isFloat;
  };
  Case cases[] = {
      {"int", number(kCFNumberIntType, 5), kCFNumberSInt32Type, false},
      {"SInt32", number<SInt32>(kCFNumberSInt32Type, 5), kCFNumberSInt32Type, false},
      {"SInt64", number<SInt64>(kCFNumberSInt64Type, 5), kCFNumberSInt64Type, false},
      {"long long", number<long long>(kCFNumberLongLongType, 5), kCFNumberSInt64Type, false},
      {"Float32", number<Float32>(kCFNumberFloat32Type, 0.5f), kCFNumberFloat32Type, true},
      {"double", number(kCFNumberDoubleType, 0.5), kCFNumberFloat64Type, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.n) << c.name;
    EXPECT_EQ(CFNumberGetType(c.n.get()), c.kind) << c.name;
    EXPECT_EQ(CFNumberIsFloatType(c.n.get()), c.isFloat) << c.name;
  }
  int v = 1;
  // Neither 0 nor 99 is a known number type, and a null value pointer is refused as well.
  EXPECT_EQ(CFNumberCreate(nullptr, 0, &v), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, 99, &v), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
}

// A false return means that the value changed, not that nothing was stored: 12.75 yields 12 and
// 1e12 is clamped to 2147483647, the largest SInt32. In the float cases 0.25 is a power of two and
// survives, while 0.1 is rounded, so its expected value is written as 0.1f.
TEST(CFNumber, ConversionsReportLoss) {
  struct Case {
    const char* name;
    CFRef<CFNumberRef> n;
    CFNumberType to;
    double expected;
    bool exact;
  };
  Case cases[] = {
      {"int to double", number(kCFNumberIntType, 440), kCFNumberDoubleType, 440.0, true},
      {"double to int, exact", number(kCFNumberDoubleType, 12.0), kCFNumberIntType, 12, true},
      {"double to int, fraction", number(kCFNumberDoubleType, 12.75), kCFNumberIntType, 12, false},
      {"double to int, too big", number(kCFNumberDoubleType, 1e12), kCFNumberSInt32Type, 2147483647.0, false},
      {"double to int, NaN", number(kCFNumberDoubleType, std::nan("")), kCFNumberSInt32Type, 0, false},
      {"SInt64 to SInt32, overflow", number<SInt64>(kCFNumberSInt64Type, 1LL << 40), kCFNumberSInt32Type, 0,
       false},
      {"SInt64 to SInt8, fits", number<SInt64>(kCFNumberSInt64Type, -100), kCFNumberSInt8Type, -100, true},
      {"double to float, exact", number(kCFNumberDoubleType, 0.25), kCFNumberFloat32Type, 0.25, true},
      {"double to float, rounds", number(kCFNumberDoubleType, 0.1), kCFNumberFloat32Type, 0.1f, false},
  };
  for (const auto& c : cases) {
    double got = 0;
    bool exact = false;
    // CFNumberGetValue writes as many bytes as c.to calls for, so each target needs a variable of
    // that very type. A new target type in the table needs its own case here, or it would write
    // into the double of the default branch. Widening to double afterwards loses nothing for these
    // types.
    switch (c.to) {
      case kCFNumberIntType:
      case kCFNumberSInt32Type: {
        SInt32 v = 0;
        exact = CFNumberGetValue(c.n.get(), c.to, &v);
        got = v;
        break;
      }
      case kCFNumberSInt8Type: {
        SInt8 v = 0;
        exact = CFNumberGetValue(c.n.get(), c.to, &v);
        got = v;
        break;
      }
      case kCFNumberFloat32Type: {
        Float32 v = 0;
        exact = CFNumberGetValue(c.n.get(), c.to, &v);
        got = v;
        break;
      }
      default: {
        double v = 0;
        exact = CFNumberGetValue(c.n.get(), c.to, &v);
        got = v;
      }
    }
    EXPECT_EQ(exact, c.exact) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Equal numbers must hash alike, or 3 and 3.0 would act as different dictionary keys. Comparing 3
// with 3.5 shows that the fraction is not dropped to match the integer.
TEST(CFNumber, EqualValuesOfDifferentKindsAreEqualAndHashAlike) {
  auto i = number(kCFNumberIntType, 3);
  auto d = number(kCFNumberDoubleType, 3.0);
  auto f = number(kCFNumberDoubleType, 3.5);
  EXPECT_TRUE(CFEqual(i.get(), d.get()));
  EXPECT_EQ(CFHash(i.get()), CFHash(d.get()));
  EXPECT_FALSE(CFEqual(i.get(), f.get()));
  EXPECT_EQ(CFNumberCompare(i.get(), f.get(), nullptr), kCFCompareLessThan);
}

TEST(CFBoolean, SingletonsCarryTheirValue) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  // Two releases with no matching retain: the constants are not counted like ordinary objects, so
  // the value must still be readable afterwards.
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  // The wrong type gives false, not a crash.
  EXPECT_FALSE(CFBooleanGetValue(reinterpret_cast<CFBooleanRef>(CFSTR("true"))));
}

TEST(CFData, MutableDataAppendsAndCopiesAreIndependent) {
  const UInt8 bytes[] = {1, 2, 3};
  CFRef<CFMutableDataRef> m(CFDataCreateMutable(nullptr, 0));
  CFDataAppendBytes(m.get(), bytes, 3);
  CFDataAppendBytes(m.get(), bytes, 2);
  // Taken at 3 + 2 = 5 bytes. The append that follows brings m to 6 and must leave the copy at 5.
  CFRef<CFDataRef> copy(CFDataCreateCopy(nullptr, m.get()));
  CFDataAppendBytes(m.get(), bytes, 1);
  ASSERT_EQ(CFDataGetLength(copy.get()), 5);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(copy.get()), "\1\2\3\1\2", 5), 0);
  EXPECT_EQ(CFDataGetLength(m.get()), 6);
  CFRef<CFDataRef> same(CFDataCreate(nullptr, CFDataGetBytePtr(copy.get()), 5));
  EXPECT_TRUE(CFEqual(copy.get(), same.get()));
  EXPECT_EQ(CFHash(copy.get()), CFHash(same.get()));
  // Bad arguments are refused.
  EXPECT_EQ(CFDataCreate(nullptr, nullptr, 4), nullptr);
  EXPECT_EQ(CFDataCreate(nullptr, bytes, -1), nullptr);
  // A null source is ignored despite the length of 10, so m keeps its 6 bytes.
  CFDataAppendBytes(m.get(), nullptr, 10);
  EXPECT_EQ(CFDataGetLength(m.get()), 6);
  // Filled with 9, a value absent from the data, so an untouched buffer can be told from a written
  // one.
  UInt8 out[4] = {9, 9, 9, 9};
  CFDataGetBytes(copy.get(), CFRangeMake(3, 4), out);  // past the end: nothing copied
  EXPECT_EQ(out[0], 9);
  // Offsets 3 and 4 hold the first two bytes of the second append, 1 and 2.
  CFDataGetBytes(copy.get(), CFRangeMake(3, 2), out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
}

TEST(CFDate, AbsoluteTimeCountsFrom2001) {
  // 2026-01-01 lies about 788 million seconds after 2001-01-01.
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  // The bounds are wide on purpose: 7.5e8 seconds falls in late 2024 and 3e9 around 2096, so the
  // machine's clock has to lie between them.
  EXPECT_GT(now, 7.5e8);
  EXPECT_LT(now, 3e9);
  // 12.5 has an exact binary form, so the time can be compared for strict equality.
  CFRef<CFDateRef> d(CFDateCreate(nullptr, 12.5));
  EXPECT_EQ(CFDateGetAbsoluteTime(d.get()), 12.5);
}

}  // namespace
