// Images and bitmaps: reading TIFFs, the bitmap layout, compositing, and bad files.
#include <gtest/gtest.h>

#include "TIFFFixtures.h"
#include "TestViews.h"

#include <cstring>

namespace {

// A row of the table: the file to write and the bytes it must load as. The length of expected also
// decides how many bytes the test reads from the bitmap, so it must not exceed width * height *
// samples.
struct LayoutCase {
  const char* name;
  TIFFLayout file;
  std::vector<uint8_t> expected;  // bitmapData after loading
};

class TIFFLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Writes the case's file, loads it through NSImage and compares its single representation with the
// table. The file name is built from the sample count, so the grey and min-is-white cases both ask
// for layout-1.tiff; each case writes its file before reading it, so what an earlier case left
// there does not matter.
TEST_P(TIFFLayouts, LoadIntoPackedInterleavedBitmaps) {
  const LayoutCase& c = GetParam();
  const std::string path = tempPath(std::string("layout-") + std::to_string(c.file.samples) + ".tiff");
  ASSERT_TRUE(writeTIFF(path, c.file)) << c.name;
  auto image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path);
  ASSERT_TRUE(image) << c.name;
  EXPECT_EQ(image->size(), NSMakeSize(c.file.width, c.file.height)) << c.name;
  ASSERT_EQ(image->representations().size(), 1u) << c.name;
  auto rep = std::dynamic_pointer_cast<NSBitmapImageRep>(image->representations()[0]);
  ASSERT_TRUE(rep) << c.name;
  EXPECT_EQ(rep->samplesPerPixel(), c.file.samples) << c.name;
  EXPECT_EQ(rep->pixelsWide(), c.file.width) << c.name;
  EXPECT_EQ(rep->pixelsHigh(), c.file.height) << c.name;
  EXPECT_EQ(rep->bitsPerSample(), 8) << c.name;
  // Rows are packed without padding: the two-row RGB case has 1 * 3 = 3 bytes a row, so its second
  // row starts at byte 3 of expected.
  EXPECT_EQ(rep->bytesPerRow(), c.file.width * c.file.samples) << c.name;
  std::vector<uint8_t> got(rep->bitmapData(), rep->bitmapData() + c.expected.size());
  EXPECT_EQ(got, c.expected) << c.name;
}

// Sets what most cases vary and leaves bits, planar and photometric at the defaults of TIFFLayout;
// a case that needs another value sets it on the result before writing.
TIFFLayout layout(int w, int h, int samples, std::vector<uint8_t> data,
                  uint16_t extra = EXTRASAMPLE_UNASSALPHA) {
  TIFFLayout s;
  s.width = w;
  s.height = h;
  s.samples = samples;
  s.data = std::move(data);
  s.extra = extra;
  return s;
}

// The bitmap holds unassociated alpha. In the associated case 100 * 255 / 128 is 199.2 and 50 *
// 255 / 128 is 99.6, rounded to 199 and 100, while the pixel with alpha 0 has nothing to divide by
// and must stay 0. Tests are named by index because googletest accepts no spaces or signs in a
// parameter name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TIFFLayouts,
    ::testing::Values(LayoutCase{"grey", layout(3, 1, 1, {0, 128, 255}), {0, 128, 255}},
                      LayoutCase{"grey + alpha", layout(2, 1, 2, {10, 255, 200, 0}), {10, 255, 200, 0}},
                      LayoutCase{"RGB, two rows", layout(1, 2, 3, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
                      LayoutCase{"RGBA unassociated",
                                 layout(2, 1, 4, {255, 0, 0, 128, 0, 0, 255, 255}),
                                 {255, 0, 0, 128, 0, 0, 255, 255}},
                      // Premultiplied colour is divided back out: 100 at alpha 128 is 199.
                      LayoutCase{"RGBA associated",
                                 layout(2, 1, 4, {100, 50, 0, 128, 0, 0, 0, 0}, EXTRASAMPLE_ASSOCALPHA),
                                 {199, 100, 0, 128, 0, 0, 0, 0}},
                      LayoutCase{"grey, min-is-white",
                                 [] {
                                   // In this photometric 0 is white and 255 is black, so loading
                                   // has to invert the samples: 0 becomes 255 and 255 becomes 0.
                                   auto s = layout(2, 1, 1, {0, 255});
                                   s.photometric = PHOTOMETRIC_MINISWHITE;
                                   return s;
                                 }(),
                                 {255, 0}}),
    [](const auto& info) { return std::to_string(info.index); });

// make puts a bad file at the given path, or does nothing when the case is about a missing one.
// The name goes into failure messages and, hashed, into the file name, as it may hold spaces and
// brackets.
struct BadCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};

class BadTIFFs : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTIFFs, GiveNilAndOneLoggedLineNamingTheFile) {
  const BadCase& c = GetParam();
  const std::string path =
      tempPath(std::string("bad-") + std::to_string(std::hash<std::string>()(c.name)) + ".tiff");
  // A file left by an earlier run would spoil the missing-file case, whose make writes nothing.
  std::remove(path.c_str());
  c.make(path);
  // Created after make has run, so that the count below is about loading the file and not about
  // writing it.
  LogCapture log;
  auto image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path);
  EXPECT_FALSE(image) << c.name;
  // Must stop the test on failure, because the next check indexes lines[0].
  ASSERT_EQ(log.lines.size(), 1u) << c.name << ": " << log.all();
  EXPECT_NE(log.lines[0].find(path), std::string::npos) << c.name << ": " << log.lines[0];
}

// The cases go from no file at all to complete files in layouts the loader refuses. The
// header-only string is given its length of 8 because it contains zero bytes that would otherwise
// end it early; its directory offset, 8, points just past its last byte.
INSTANTIATE_TEST_SUITE_P(
    Files, BadTIFFs,
    ::testing::Values(BadCase{"missing file", [](const std::string&) {}},
                      BadCase{"empty file", [](const std::string& p) { writeBytes(p, ""); }},
                      BadCase{
                          "not a TIFF",
                          [](const std::string& p) { writeBytes(p, "GIF89a this is not a tiff at all"); }},
                      BadCase{"TIFF header only",
                              [](const std::string& p) { writeBytes(p, std::string("II*\0\x08\0\0\0", 8)); }},
                      BadCase{"cut short (directory lost)",
                              [](const std::string& p) {
                                TIFFLayout s = layout(64, 64, 3, std::vector<uint8_t>(64 * 64 * 3, 7));
                                writeTIFF(p, s);
                                std::string bytes = readBytes(p);
                                // libtiff writes the directory last, so a cut file has lost it.
                                writeBytes(p, bytes.substr(0, 2000));
                              }},
                      BadCase{"16-bit samples",
                              [](const std::string& p) {
                                // 24 bytes: 2 * 2 pixels of 3 samples, each sample two bytes wide
                                // to match bits = 16.
                                TIFFLayout s = layout(2, 2, 3, std::vector<uint8_t>(2 * 2 * 3 * 2, 9));
                                s.bits = 16;
                                writeTIFF(p, s);
                              }},
                      BadCase{"planar RGB",
                              [](const std::string& p) {
                                // The same 12 bytes serve for planar storage, since 2 * 2 * 3
                                // samples take equal room in either order and all have the value
                                // 9.
                                TIFFLayout s = layout(2, 2, 3, std::vector<uint8_t>(12, 9));
                                s.planar = true;
                                writeTIFF(p, s);
                              }},
                      BadCase{"five samples",
                              [](const std::string& p) {
                                // RGB explains three of the five samples and leaves two extra
                                // ones, one more than an alpha channel needs.
                                TIFFLayout s = layout(1, 1, 5, std::vector<uint8_t>(5, 9));
                                s.photometric = PHOTOMETRIC_RGB;
                                writeTIFF(p, s);
                              }}),
    [](const auto& info) { return std::to_string(info.index); });

// A hand-made grey TIFF with its directory before the pixels, so that cutting the file
// short loses pixels while the directory survives.
std::string greyTIFFWithDirectoryFirst(int side) {
  // The explicit length keeps the zero bytes. II marks little-endian order, and the offset 8 puts
  // the directory straight after this header.
  std::string b("II*\0\x08\0\0\0", 8);
  // Both writers emit the low byte first by shifting, so the file matches its II mark whatever the
  // byte order of the machine running the test.
  auto u16 = [&](uint16_t v) {
    b.push_back(char(v & 0xff));
    b.push_back(char(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
  };
  // Must equal the number of entry() calls below, because dataOffset is worked out from it.
  const uint16_t entries = 9;
  // Header, entry count, nine entries of 12 bytes and the offset of the next directory: 8 + 2 +
  // 108 + 4 = 122, where the pixels start.
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  // Writes 2 + 2 + 4 + 4 = 12 bytes with a value count of 1. A 16-bit value (type 3) sits in the
  // first half of the four-byte value field, so two zero bytes must follow it to keep the entries
  // aligned.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    u16(tag);
    u16(type);
    u32(1);
    if (type == 3) {
      u16(static_cast<uint16_t>(value));
      u16(0);
    } else
      u32(value);
  };
  u16(entries);
  // TIFF wants the entries in ascending order of tag, so a new one has to go in at its place and
  // not at the end.
  entry(256, 3, side);                                // ImageWidth
  entry(257, 3, side);                                // ImageLength
  entry(258, 3, 8);                                   // BitsPerSample
  entry(259, 3, 1);                                   // Compression: none
  entry(262, 3, 1);                                   // Photometric: min-is-black
  entry(273, 4, dataOffset);                          // StripOffsets
  entry(277, 3, 1);                                   // SamplesPerPixel
  // As many rows per strip as the image has makes a single strip, which is why one offset and one
  // byte count are enough.
  entry(278, 3, side);                                // RowsPerStrip
  entry(279, 4, static_cast<uint32_t>(side * side));  // StripByteCounts
  // No further directory follows. These are the last four bytes counted in dataOffset.
  u32(0);
  b += std::string(static_cast<size_t>(side * side), '\x55');
  return b;
}

// The whole file has to load first; otherwise the refusal of the cut one could come from a mistake
// in the hand-made directory instead of the lost pixels.
TEST(Images, HandMadeTIFFReadsAndItsTruncationIsRefused) {
  const std::string path = tempPath("directory-first.tiff");
  const std::string whole = greyTIFFWithDirectoryFirst(16);
  writeBytes(path, whole);
  auto image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path);
  ASSERT_TRUE(image);
  auto rep = std::dynamic_pointer_cast<NSBitmapImageRep>(image->representations()[0]);
  // The last of the 16 * 16 = 256 pixels, so the strip was read to its end.
  EXPECT_EQ(rep->bitmapData()[255], 0x55);

  // 122 + 256 = 378 bytes become 278: the directory is intact and still promises 256 pixel bytes,
  // but 156 are left.
  writeBytes(path, whole.substr(0, whole.size() - 100));
  LogCapture log;
  EXPECT_FALSE(NSObject::alloc<NSImage>()->initWithContentsOfFile(path));
  ASSERT_EQ(log.lines.size(), 1u) << log.all();
  EXPECT_NE(log.lines[0].find(path), std::string::npos) << log.lines[0];
}

// Writing to the copy must not show in the original, while the byte next to the changed one proves
// that the pixels were copied too.
TEST(Images, BitmapCopyIsIndependent) {
  auto rep = NSBitmapImageRep::bitmapWithPixels(2, 1, 3, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(rep);
  auto copy = rep->copy();
  copy->bitmapData()[0] = 99;
  EXPECT_EQ(rep->bitmapData()[0], 1);
  EXPECT_EQ(copy->bitmapData()[1], 2);
  EXPECT_EQ(copy->pixelsWide(), 2);
  EXPECT_EQ(copy->samplesPerPixel(), 3);
}

TEST(Images, BitmapConstructorsRefuseLayoutsTheyCannotHold) {
  // Refused in turn for a width of 0, for five samples a pixel, and for 3 bytes where 2 * 2 * 3 =
  // 12 are needed.
  EXPECT_FALSE(NSBitmapImageRep::bitmapWithPixels(0, 1, 3));
  EXPECT_FALSE(NSBitmapImageRep::bitmapWithPixels(2, 2, 5));
  EXPECT_FALSE(NSBitmapImageRep::bitmapWithPixels(2, 2, 3, {1, 2, 3}));  // wrong byte count
  // The same object goes through three refused initialisations and then an accepted one, so a
  // refusal must leave it fit for another try.
  auto rep = NSObject::alloc<NSBitmapImageRep>();
  // Refused for 16 bits a sample; the next call is refused for being planar, and the one after for
  // 16 bytes a row where 4 pixels of 3 samples take 12.
  EXPECT_FALSE(
      rep->initWithBitmapDataPlanes(nullptr, 4, 4, 16, 3, NO, NO, "NSCalibratedRGBColorSpace", 0, 0));
  EXPECT_FALSE(
      rep->initWithBitmapDataPlanes(nullptr, 4, 4, 8, 3, NO, YES, "NSCalibratedRGBColorSpace", 0, 0));
  EXPECT_FALSE(
      rep->initWithBitmapDataPlanes(nullptr, 4, 4, 8, 3, NO, NO, "NSCalibratedRGBColorSpace", 16, 0));
  // Here 16 bytes a row is right, 4 pixels of 4 samples. With no planes passed in, the bitmap
  // supplies its own memory, which must start out as zeros.
  auto ok = rep->initWithBitmapDataPlanes(nullptr, 4, 4, 8, 4, YES, NO, "NSCalibratedRGBColorSpace", 16, 32);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bitmapData()[15], 0);
}

// A 3x2 RGBA image: top-left opaque red, top-right half-transparent blue, rest transparent.
std::shared_ptr<NSImage> probeImage() {
  // Pixel (x, y) starts at byte (y * 3 + x) * 4, so (2, 0) starts at 8 and has its alpha at 11.
  // Untouched bytes stay transparent.
  std::vector<uint8_t> px(3 * 2 * 4, 0);
  px[0] = 255, px[3] = 255;          // (0, 0) red
  px[8 + 2] = 255, px[8 + 3] = 128;  // (2, 0) blue, alpha 128
  auto image = NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(3, 2));
  image->addRepresentation(NSBitmapImageRep::bitmapWithPixels(3, 2, 4, px));
  return image;
}

// topRow counts downwards from the top of the rendering, as KXPixels does, whatever way the view
// itself runs.
struct CompositeCase {
  const char* name;
  bool flipped;
  int topRow;  // window row of the image's top row
};

class Compositing : public ::testing::TestWithParam<CompositeCase> {};

// The point is (2, 3), so the image's columns 0, 1 and 2 land on 2, 3 and 4 in both kinds of view,
// and the row alone differs.
TEST_P(Compositing, PutsTheLowerLeftCornerAtThePointUpright) {
  const CompositeCase c = GetParam();
  auto image = probeImage();
  auto view = makeDrawingView(NSMakeRect(0, 0, 10, 10), c.flipped);
  view->draw = [&](NSRect) {
    NSColor::whiteColor()->set();
    NSRectFill(NSMakeRect(0, 0, 10, 10));
    image->compositeToPoint(NSMakePoint(2, 3), NSCompositeSourceOver);
  };
  const KXPixels px = KXRenderView(view.get());
  EXPECT_EQ(px.at(2, c.topRow), 0xFFFF0000u) << c.name;        // red, top-left
  // Blue at alpha 128 lets 127/255 of the white through: red and green come out at 127, and blue
  // stays 255. The tolerance of 1 allows for rounding.
  const KXRGBA blended = KXUnpremultiply(px.at(4, c.topRow));  // blue over white
  EXPECT_NEAR(blended.r, 127, 1) << c.name;
  EXPECT_NEAR(blended.g, 127, 1) << c.name;
  EXPECT_EQ(blended.b, 255) << c.name;
  EXPECT_EQ(px.at(3, c.topRow), 0xFFFFFFFFu) << c.name;  // transparent: white shows
  // The pixels just above and just left of the red one must still be background, which catches an
  // image that is stretched or lands one pixel off.
  EXPECT_EQ(px.at(2, c.topRow - 1), 0xFFFFFFFFu) << c.name;
  EXPECT_EQ(px.at(1, c.topRow), 0xFFFFFFFFu) << c.name;
}

// Not flipped: the lower-left at y 3 puts the image on y 3..5, rows 5 and 6 from the top.
// Flipped: the lower-left at y 3 means the image spans y 1..3 downwards, rows 1 and 2.
INSTANTIATE_TEST_SUITE_P(Views, Compositing,
                         ::testing::Values(CompositeCase{"not flipped", false, 5},
                                           CompositeCase{"flipped", true, 1}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Images, CompositedTIFFWithAlphaBlends) {
  const std::string path = tempPath("alpha.tiff");
  // 2x1: opaque green, then green at alpha 64 (unassociated).
  ASSERT_TRUE(writeTIFF(path, layout(2, 1, 4, {0, 255, 0, 255, 0, 255, 0, 64})));
  auto image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path);
  ASSERT_TRUE(image);
  auto view = makeDrawingView(NSMakeRect(0, 0, 4, 4), false);
  view->draw = [&](NSRect) {
    NSColor::blackColor()->set();
    NSRectFill(NSMakeRect(0, 0, 4, 4));
    image->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver);
  };
  // The view is 4 high and not flipped, so the image at y 0 is in row 3 from the top, and row 2
  // above it must stay black.
  const KXPixels px = KXRenderView(view.get());
  EXPECT_EQ(px.at(0, 3), 0xFF00FF00u);
  const KXRGBA faint = KXUnpremultiply(px.at(1, 3));
  EXPECT_EQ(faint.a, 255);
  // Green 255 at alpha 64 over black gives 64, and the black behind keeps the result opaque.
  EXPECT_NEAR(faint.g, 64, 1);
  EXPECT_EQ(px.at(0, 2), 0xFF000000u);
}

// An image with a size but no representation is not valid, and compositing it must do nothing. No
// background is painted, so a single drawn pixel would show as a value other than 0.
TEST(Images, EmptyImageDrawsNothing) {
  auto image = NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(5, 5));
  EXPECT_FALSE(image->isValid());
  auto view = makeDrawingView(NSMakeRect(0, 0, 4, 4));
  view->draw = [&](NSRect) { image->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver); };
  const KXPixels px = KXRenderView(view.get());
  for (uint32_t p : px.argb) EXPECT_EQ(p, 0u);
}

}  // namespace
