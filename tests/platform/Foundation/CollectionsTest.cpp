// Arrays, dictionaries, numbers and data as values.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(FoundationCollections, ArrayKeepsOrderAndRefusesNil) {
  auto array = NSMutableArray::arrayWithCapacity(4);
  array->addObject(NSStr("a"));
  array->addObject(NSNumber::numberWithInt(2));
  EXPECT_EQ(array->count(), 2u);
  EXPECT_TRUE(array->objectAtIndex(0)->isEqual(NSStr("a").get()));
  // The refusal must leave the array as it was, which the unchanged count below confirms.
  EXPECT_THROW(array->addObject(nil), NSException);
  EXPECT_EQ(array->count(), 2u);
  try {
    // With two elements, index 2 is the first one out of range, so this is the tightest check of
    // the bound.
    array->objectAtIndex(2);
    FAIL() << "reading past the end must throw";
  } catch (const NSException& e) {
    EXPECT_TRUE(e.name() == NSRangeException);
  }
  EXPECT_TRUE(array->containsObject(NSStr("a").get())) << "contains compares by value";
  // The array holds the int 2 and is asked for the double 2.0. The search uses isEqual, so the two
  // match although their types differ.
  EXPECT_EQ(array->indexOfObject(NSNumber::numberWithDouble(2.0).get()), 1u);
  // Building from a list skips nil, whereas addObject throws on it.
  auto listed = NSArray::arrayWithObjects({NSStr("x"), nil, NSStr("y")});
  EXPECT_EQ(listed->count(), 2u) << "nil elements are dropped";
  // The cast turns -1 into the largest NSUInteger, which could not be reserved if it were taken
  // literally.
  EXPECT_EQ(NSMutableArray::arrayWithCapacity(static_cast<NSUInteger>(-1))->count(), 0u)
      << "an absurd capacity is only a hint";
}

TEST(FoundationCollections, DictionaryFindsStringKeysByContents) {
  auto hidden = NSDictionary::dictionaryWithObject(NSNumber::numberWithBool(YES), NSFileExtensionHidden);
  EXPECT_EQ(hidden->count(), 1u);
  // The key is a new string object with the same characters, so a lookup by address would miss it.
  auto value = std::dynamic_pointer_cast<NSNumber>(hidden->objectForKey(NSStr("NSFileExtensionHidden")));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(value->boolValue());
  EXPECT_NE(hidden->objectForKey("NSFileExtensionHidden"), nullptr);
  EXPECT_EQ(hidden->objectForKey("missing"), nullptr);
  // A nil value gives an empty dictionary here, unlike setObject below, which throws.
  EXPECT_EQ(NSDictionary::dictionaryWithObject(nil, NSStr("k"))->count(), 0u);

  auto mutableDict = NSMutableDictionary::dictionary();
  mutableDict->setObject(NSStr("one"), "k");
  mutableDict->setObject(NSStr("two"), NSStr("k"));
  EXPECT_EQ(mutableDict->count(), 1u) << "an equal key replaces";
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(mutableDict->objectForKey("k")) == NSStr("two"));
  EXPECT_THROW(mutableDict->setObject(nil, "k"), NSException);
}

TEST(FoundationCollections, NumbersCompareByValue) {
  struct Case {
    const char* name;
    std::shared_ptr<NSNumber> a, b;
    bool equal;
  } cases[] = {
      {"int and double", NSNumber::numberWithInt(3), NSNumber::numberWithDouble(3.0), true},
      {"YES and 1", NSNumber::numberWithBool(YES), NSNumber::numberWithInt(1), true},
      {"-1 and max unsigned", NSNumber::numberWithInt(-1), NSNumber::numberWithUnsignedLongLong(~0ull),
       false},
      {"NaN and NaN", NSNumber::numberWithDouble(std::nan("")), NSNumber::numberWithFloat(std::nanf("")),
       true},
      {"0.5 and 0", NSNumber::numberWithFloat(0.5f), NSNumber::numberWithInt(0), false},
  };
  // Two rows differ from plain C++ comparison. Converted to unsigned, -1 would equal ~0ull, yet
  // they must be unequal; and NaN never equals itself under ==, yet isEqual must say it does.
  for (const auto& c : cases) EXPECT_EQ(c.a->isEqual(c.b.get()), c.equal) << c.name;
  EXPECT_EQ(NSNumber::numberWithDouble(std::nan(""))->intValue(), 0) << "NaN converts to 0, not UB";
  // A double outside the range of int has no defined conversion in C++, so the value has to be
  // clamped first.
  EXPECT_EQ(NSNumber::numberWithDouble(1e300)->intValue(), INT_MAX);
  // Conversion cuts towards zero; rounding down or to the nearest would give -3.
  EXPECT_EQ(NSNumber::numberWithDouble(-2.7)->intValue(), -2);
}

TEST(FoundationCollections, DataCopiesAreIndependent) {
  const char bytes[] = "abc";
  auto data = NSData::dataWithBytes(bytes, 3);
  ASSERT_NE(data, nullptr);
  auto copy = data->mutableCopy();
  // The copy goes from abc to Xbc here and to Xbcde after the append, which makes the 5 bytes
  // checked below.
  static_cast<char*>(copy->mutableBytes())[0] = 'X';
  copy->appendBytes("de", 2);
  EXPECT_EQ(std::memcmp(data->bytes(), "abc", 3), 0) << "the original is untouched";
  EXPECT_EQ(copy->length(), 5u);
  EXPECT_EQ(std::memcmp(copy->bytes(), "Xbcde", 5), 0);
  EXPECT_EQ(NSData::dataWithBytes(nullptr, 4), nullptr) << "null bytes with a length";
  // A null pointer is accepted when the length is 0 and gives an empty object, not null.
  auto empty = NSData::dataWithBytes(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->length(), 0u);
  // 1ull << 40 is one tebibyte, so the capacity can't simply be allocated up front.
  auto grown = NSMutableData::dataWithCapacity(1ull << 40);
  ASSERT_NE(grown, nullptr) << "an absurd capacity is only a hint";
  // Null bytes are ignored even though the length says 10, so the length stays 0.
  grown->appendBytes(nullptr, 10);
  EXPECT_EQ(grown->length(), 0u);
  grown->appendData(data);
  // Source and destination are the same object. Growing may move the buffer while it is being
  // read, so the append has to cope with that: abc becomes abcabc.
  grown->appendData(grown);
  EXPECT_EQ(std::memcmp(grown->bytes(), "abcabc", 6), 0);
  // Two hex digits for each byte between angle brackets: a, b and c are 61, 62 and 63.
  EXPECT_EQ(data->description(), "<616263>");
  EXPECT_TRUE(data->isEqual(NSData::dataWithBytes("abc", 3).get()));
}

}  // namespace
