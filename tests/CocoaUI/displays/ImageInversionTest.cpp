/*
 * Checks the inversion of bitmap colours in place, as a copied bitmap and as a whole image.
 * Bitmaps with known bytes are compared before and after a call, and the differences are reduced
 * to a string with one character per column, which the tests match against the expected pattern.
 * The argument n selects columns in the RGB and RGBA layouts, while the grey layouts invert the
 * full width whatever n is. Alpha is no colour and has to survive.
 */
#include "ImageInversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A bitmap whose every byte is distinct enough to tell which ones changed.
std::shared_ptr<NSBitmapImageRep> patterned(int wide, int high, int samples) {
  std::vector<uint8_t> bytes(static_cast<size_t>(wide) * high * samples);
  // 7 shares no divisor with 256, so the values repeat only after 256 bytes. The largest bitmap
  // here has 10 * 3 * 4 = 120 bytes, so no two of its bytes are equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return NSBitmapImageRep::bitmapWithPixels(wide, high, samples, bytes);
}

// Which columns had their colour bytes complemented, and whether anything else changed.
struct Change {
  std::string columns;  // one character per column: 'i' inverted, '.' kept
  bool otherBytesChanged = false;
};

// Walks each column through all rows. One offset serves both bitmaps, so they must have the same
// size and layout, with rows packed without padding. Samples from index colourSamples on count as
// alpha.
Change compare(const NSBitmapImageRep& before, const NSBitmapImageRep& after, int colourSamples) {
  Change change;
  const int wide = static_cast<int>(before.pixelsWide()),
            samples = static_cast<int>(before.samplesPerPixel());
  for (int x = 0; x < wide; ++x) {
    bool allInverted = true, anyInverted = false;
    for (int r = 0; r < before.pixelsHigh(); ++r) {
      for (int s = 0; s < samples; ++s) {
        const size_t at = (static_cast<size_t>(r) * wide + x) * samples + s;
        const uint8_t a = before.bitmapData()[at], b = after.bitmapData()[at];
        if (s < colourSamples) {
          // 255 is odd, so 255 - a never equals a: an inverted byte cannot pass for a kept one.
          allInverted &= b == static_cast<uint8_t>(255 - a);
          anyInverted |= b != a;
        } else if (a != b) {
          change.otherBytesChanged = true;  // alpha must be kept
        }
      }
    }
    // '?' marks a column inverted only in part, for instance in one row of three. No expected
    // string contains it, so such a column fails its test.
    change.columns += allInverted ? 'i' : anyInverted ? '?' : '.';
  }
  return change;
}

using Inversion = NSBitmapImageRep& (*)(NSBitmapImageRep&, int32_t);

}  // namespace

TEST(ImageInversion, ColumnRangesByLayoutAndArgument) {
  struct Row {
    const char* name;
    Inversion invert;
    int samples;
    int colourSamples;
    int n;
    const char* columns;  // 10 pixels wide
  };
  // For n >= 0 the columns from n to the right edge are inverted, for n < 0 the first 10 + n: -3
  // gives 7 columns, -10 gives none. An n past either edge changes nothing.
  const Row rows[] = {
      {"RGBA -3", invertRGBA, 4, 3, -3, "iiiiiii..."},
      {"RGBA 0", invertRGBA, 4, 3, 0, "iiiiiiiiii"},
      {"RGBA 4", invertRGBA, 4, 3, 4, "....iiiiii"},
      {"RGBA -10", invertRGBA, 4, 3, -10, ".........."},
      {"RGBA -100", invertRGBA, 4, 3, -100, ".........."},
      {"RGB 12", invertRGB, 3, 3, 12, ".........."},
      {"RGB 1", invertRGB, 3, 3, 1, ".iiiiiiiii"},
      {"RGB -1", invertRGB, 3, 3, -1, "iiiiiiiii."},
      {"RGB 9", invertRGB, 3, 3, 9, ".........i"},
      {"grey 50", invertGrey, 1, 1, 50, "iiiiiiiiii"},
      {"grey -50", invertGrey, 1, 1, -50, "iiiiiiiiii"},
      {"grey+alpha 7", invertGreyAlpha, 2, 1, 7, "iiiiiiiiii"},
      {"grey+alpha -99", invertGreyAlpha, 2, 1, -99, "iiiiiiiiii"},
  };
  for (const Row& row : rows) {
    auto bitmap = patterned(10, 3, row.samples);
    ASSERT_TRUE(bitmap) << row.name;
    // The copy has to come first, because the call writes into the bitmap itself.
    auto before = bitmap->copy();
    NSBitmapImageRep& result = row.invert(*bitmap, row.n);
    EXPECT_EQ(&result, bitmap.get()) << row.name << ": must return the receiver";
    const Change change = compare(*before, *bitmap, row.colourSamples);
    EXPECT_EQ(change.columns, row.columns) << row.name;
    EXPECT_FALSE(change.otherBytesChanged) << row.name << ": alpha changed";
  }
}

TEST(ImageInversion, ExtremeArgumentsDoNotOverflow) {
  // Both values lie far outside the 5 columns, so nothing may change. Neither -INT32_MIN nor
  // INT32_MAX plus a width fits into int32_t.
  for (int32_t n : {INT32_MIN, INT32_MAX}) {
    auto bitmap = patterned(5, 2, 4);
    auto before = bitmap->copy();
    invertRGBA(*bitmap, n);
    EXPECT_EQ(compare(*before, *bitmap, 3).columns, ".....") << "n = " << n;
  }
}

TEST(ImageInversion, NegativeRepIsAnInvertedCopyByLayout) {
  struct Row {
    int samples;
    int n;
    const char* columns;
  };
  const Row rows[] = {{1, 3, "iiiiii"}, {2, 3, "iiiiii"}, {3, 3, "...iii"}, {4, -2, "iiii.."}};
  for (const Row& row : rows) {
    auto original = patterned(6, 2, row.samples);
    auto pristine = original->copy();
    auto negative = negativeImageRep(*original, row.n);
    ASSERT_TRUE(negative) << row.samples << " samples";
    EXPECT_NE(negative.get(), original.get());
    // Passing the full sample count treats alpha as colour too, so a change to any byte of the
    // receiver would show.
    EXPECT_EQ(compare(*pristine, *original, row.samples).columns, "......") << "the receiver changed";
    // With 2 or 4 samples the last one is alpha, which leaves 1 or 3 colour samples.
    EXPECT_EQ(
        compare(*pristine, *negative, row.samples == 2 || row.samples == 4 ? row.samples - 1 : row.samples)
            .columns,
        row.columns)
        << row.samples << " samples";
  }
}

TEST(ImageInversion, OtherSampleCountsGiveNil) {
  // The stand-in's bitmaps hold 1 to 4 samples; an uninitialised one has none, which is
  // just as foreign to the inversion as 5 would be.
  NSBitmapImageRep empty;
  EXPECT_EQ(empty.samplesPerPixel(), 0);
  EXPECT_EQ(negativeImageRep(empty, 0), nullptr);
  EXPECT_EQ(NSBitmapImageRep::bitmapWithPixels(2, 2, 5), nullptr) << "a 5-sample bitmap cannot be made";
}

TEST(ImageInversion, NegativeImageKeepsTheSizeAndHoldsOneInvertedBitmap) {
  auto image = NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(4, 2));
  auto bitmap = patterned(4, 2, 3);
  image->addRepresentation(bitmap);
  auto negative = negativeImage(*image, 0);
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->size().width, 4);
  EXPECT_EQ(negative->size().height, 2);
  ASSERT_EQ(negative->representations().size(), 1u);
  auto rep = std::dynamic_pointer_cast<NSBitmapImageRep>(negative->representations()[0]);
  ASSERT_TRUE(rep);
  EXPECT_EQ(compare(*bitmap, *rep, 3).columns, "iiii");

  // Without a bitmap there is nothing to invert: an empty image that draws nothing.
  auto bare = NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(4, 2));
  auto none = negativeImage(*bare, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->representations().empty());
}
