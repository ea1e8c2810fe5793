/*
 * Checks the ownership, comparison and bounds rules of arrays and dictionaries. Retain counts
 * serve as the measuring tool: a string from make starts with one reference, so any higher count
 * is what a container holds. Constants from CFSTR stand in where only the text matters, and
 * strings from make where a separate object with equal text is needed.
 */
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CFRef<CFStringRef> make(const std::string& text) { return CFRef<CFStringRef>(KXStringCreateFromUTF8(text)); }

// The count of value runs 1, then 3 after two appends, 2 after the removal, 1 once the remaining
// slot is overwritten, 2 after the last append, and 1 again when the array is destroyed. That
// final append gives the destructor something to release.
TEST(CFArray, RetainsItsValuesAndReleasesThemOnce) {
  auto value = make("value");
  {
    CFRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array.get(), value.get());
    CFArrayAppendValue(array.get(), value.get());
    EXPECT_EQ(CFGetRetainCount(value.get()), 3);
    CFArrayRemoveValueAtIndex(array.get(), 0);
    EXPECT_EQ(CFGetRetainCount(value.get()), 2);
    CFArraySetValueAtIndex(array.get(), 0, CFSTR("other"));
    EXPECT_EQ(CFGetRetainCount(value.get()), 1);
    CFArrayAppendValue(array.get(), value.get());
  }
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
}

TEST(CFArray, IndexesOutOfRangeAreRefused) {
  const void* values[] = {CFSTR("a"), CFSTR("b")};
  CFRef<CFArrayRef> array(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
  EXPECT_EQ(CFArrayGetCount(array.get()), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), CFSTR("b"));
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 2), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), -1), nullptr);
  // make builds a new object, so finding it at index 1 shows that the search compares by content
  // and not by pointer.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array.get(), CFRangeMake(0, 2), make("b").get()), 1);
  // The range reaches one past the two elements, so the whole search is refused even though the
  // value sits inside the valid part.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array.get(), CFRangeMake(0, 3), CFSTR("b")), kCFNotFound);
  // An immutable array is not changed by the mutating calls.
  CFArrayAppendValue(reinterpret_cast<CFMutableArrayRef>(const_cast<__CFArray*>(array.get())), CFSTR("c"));
  EXPECT_EQ(CFArrayGetCount(array.get()), 2);
  EXPECT_EQ(CFArrayGetCount(nullptr), 0);
}

// Without callbacks the array neither retains nor releases, which is what lets it hold addresses
// of plain ints. The type callbacks would treat those addresses as objects.
TEST(CFArray, NullCallbacksStorePlainPointers) {
  int a = 1, b = 2;
  CFRef<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, nullptr));
  CFArrayAppendValue(array.get(), &a);
  CFArrayAppendValue(array.get(), &b);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 1), &b);
}

TEST(CFDictionary, KeysCompareByValueAndValuesAreRetained) {
  CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks));
  auto value = make("value");
  // The key made here is released when the statement ends; the entry survives because the
  // dictionary holds a reference of its own.
  CFDictionarySetValue(dict.get(), make("key").get(), value.get());
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);
  // A different object with the same text finds the entry.
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("key")), value.get());
  EXPECT_TRUE(CFDictionaryContainsKey(dict.get(), make("key").get()));
  // Setting an existing key swaps the value in place: the count stays 1 and the old value loses
  // the dictionary's reference.
  CFDictionarySetValue(dict.get(), CFSTR("key"), CFSTR("replaced"));
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 1);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1);
  CFDictionaryRemoveValue(dict.get(), CFSTR("key"));
  EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), CFSTR("key")));
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("missing")), nullptr);
  EXPECT_EQ(CFDictionaryGetValue(nullptr, CFSTR("key")), nullptr);
}

// Inserts 500 entries from an initial capacity of 0, then removes every even key. Probing all 500
// afterwards shows both that removed keys are gone and that removal did not cut off the 250 odd
// ones.
TEST(CFDictionary, ManyEntriesSurviveGrowthAndRemoval) {
  CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks));
  for (int i = 0; i < 500; ++i) {
    CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberIntType, &i));
    CFDictionarySetValue(dict.get(), make("k" + std::to_string(i)).get(), n.get());
  }
  for (int i = 0; i < 500; i += 2) CFDictionaryRemoveValue(dict.get(), make("k" + std::to_string(i)).get());
  ASSERT_EQ(CFDictionaryGetCount(dict.get()), 250);
  for (int i = 0; i < 500; ++i) {
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(dict.get(), make("k" + std::to_string(i)).get()));
    if (i % 2 == 0) {
      EXPECT_EQ(n, nullptr) << i;
    } else {
      // Starts at a value no entry has, so a read that stores nothing cannot pass as a match.
      int got = -1;
      ASSERT_NE(n, nullptr) << i;
      CFNumberGetValue(n, kCFNumberIntType, &got);
      EXPECT_EQ(got, i);
    }
  }
  // CFDictionaryGetKeysAndValues writes one slot per entry into bare arrays with no size given, so
  // both must hold the full count, which was asserted to be 250 above.
  std::vector<const void*> keys(250), values(250);
  CFDictionaryGetKeysAndValues(dict.get(), keys.data(), values.data());
  // No order is assumed; only that a key and its value share the same index.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(CFDictionaryGetValue(dict.get(), keys[i]), values[i]);
}

// Both dictionaries hold the same two pairs, inserted in opposite order.
TEST(CFDictionary, EqualityIgnoresOrder) {
  const void* k1[] = {CFSTR("a"), CFSTR("b")};
  const void* v1[] = {kCFBooleanTrue, CFSTR("x")};
  const void* k2[] = {CFSTR("b"), CFSTR("a")};
  const void* v2[] = {CFSTR("x"), kCFBooleanTrue};
  CFRef<CFDictionaryRef> d1(CFDictionaryCreate(nullptr, k1, v1, 2, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks));
  CFRef<CFDictionaryRef> d2(CFDictionaryCreate(nullptr, k2, v2, 2, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks));
  EXPECT_TRUE(CFEqual(d1.get(), d2.get()));
}

}  // namespace
