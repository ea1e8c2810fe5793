// The generated note images, composited at the note view's points, put every pitch class on
// its own staff line or space, and those lines coincide with the staff drawn behind.
#include "ArtworkGeometry.h"
#include "NotePlacement.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kantorix;

namespace {

// An image's alpha, row 0 at the bottom (as the note view's coordinates run).
struct Alpha {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> a;
  uint8_t at(int x, int y) const { return a[static_cast<size_t>(y) * width + x]; }
};

Alpha readAlpha(const std::string& name) {
  const std::string path = std::string(KANTORIX_ARTWORK_DIR) + "/" + name + ".tiff";
  Alpha image;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) {
    ADD_FAILURE() << path << " cannot be opened";
    return image;
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
  if (!TIFFReadRGBAImageOriented(tiff, w, h, rgba.data(), ORIENTATION_BOTLEFT, 0)) {
    ADD_FAILURE() << path << " cannot be decoded";
    TIFFClose(tiff);
    return image;
  }
  TIFFClose(tiff);
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  for (uint32_t p : rgba) image.a.push_back(static_cast<uint8_t>(TIFFGetA(p)));
  return image;
}

// The note view's area with one image composited at `(px, py)`: coverage only.
Alpha composite(const Alpha& image, int px, int py) {
  Alpha view{artwork::kStaffWidth, artwork::kStaffHeight,
             std::vector<uint8_t>(artwork::kStaffWidth * artwork::kStaffHeight, 0)};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int vx = px + x, vy = py + y;
      if (vx >= 0 && vx < view.width && vy >= 0 && vy < view.height)
        view.a[static_cast<size_t>(vy) * view.width + vx] = image.at(x, y);
    }
  return view;
}

// Centre (y upwards) of the run of ink in column x that is darker than half; -1 if none.
double inkCentre(const Alpha& view, int x, int* runs) {
  double centre = -1;
  *runs = 0;
  for (int y = 0; y < view.height;) {
    if (view.at(x, y) < 128) {
      ++y;
      continue;
    }
    int top = y;
    while (top < view.height && view.at(x, top) >= 128) ++top;
    // Weighted by coverage so that antialiased edges count by how much they cover.
    double sum = 0, weight = 0;
    for (int yy = y - 1; yy <= top; ++yy) {
      if (yy < 0 || yy >= view.height) continue;
      sum += (yy + 0.5) * view.at(x, yy);
      weight += view.at(x, yy);
    }
    centre = sum / weight;
    ++*runs;
    y = top;
  }
  return centre;
}

// Diatonic steps above middle C for each pitch class: accidentals share their note's step.
constexpr int kStep[12] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6};
constexpr bool kHasAccidental[12] = {false, true,  false, true,  false, false,
                                     true,  false, true,  false, true,  false};

// All heads share one column in the view: the plain note's head centre.
constexpr int kHeadColumn = 17 + static_cast<int>(artwork::kHeadNatural.x);

}  // namespace

TEST(NoteArtwork, StaffLinesLieWhereTheGeometrySaysAndNowhereElse) {
  const Alpha staff = readAlpha("staff");
  ASSERT_EQ(staff.width, artwork::kStaffWidth);
  ASSERT_EQ(staff.height, artwork::kStaffHeight);
  std::vector<int> inked;
  for (int y = 0; y < staff.height; ++y)
    if (staff.at(2, y) >= 128) inked.push_back(y);
  EXPECT_EQ(inked, std::vector<int>(std::begin(artwork::kStaffLineRows), std::end(artwork::kStaffLineRows)));
}

TEST(NoteArtwork, EveryPitchClassSitsOnItsOwnLineOrSpace) {
  const char* names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
  std::vector<Alpha> images;
  for (const char* name : notes::kNoteImageNames) images.push_back(readAlpha(name));
  const Alpha staff = readAlpha("staff");
  ASSERT_EQ(staff.height, artwork::kStaffHeight);

  for (int p = 0; p < 12; ++p) {
    SCOPED_TRACE(names[p]);
    const notes::NotePlacement& where = notes::notePlacement(p);
    const Alpha& image = images[where.image];
    ASSERT_GT(image.width, 0);
    const Alpha view = composite(image, where.x, where.y);
    ASSERT_LE(where.y + image.height, artwork::kStaffHeight) << "the image leaves the view at the top";

    int runs = 0;
    const double centre = inkCentre(view, kHeadColumn, &runs);
    ASSERT_EQ(runs, 1) << "the head column should cross exactly one shape";
    // Middle C's ledger row is 12; each diatonic step climbs 4 pixels.
    const double expected = artwork::kLedgerCRow + 0.5 + artwork::kStaffStep * kStep[p];
    EXPECT_NEAR(centre, expected, 0.5);

    // Even steps (C, E, G, B) are on a line: the staff's or, for C, the image's own ledger.
    const int row = artwork::kLedgerCRow + artwork::kStaffStep * kStep[p];
    if (kStep[p] % 2 == 0) {
      if (p <= 1) {
        EXPECT_GE(view.at(kHeadColumn - 6, row), 128) << "C's ledger line is missing";
      } else {
        EXPECT_GE(staff.at(kHeadColumn, row), 128) << "no staff line through the head";
      }
    } else {
      EXPECT_LT(staff.at(kHeadColumn, row), 128) << "a space note lies on a line";
      // D's lower neighbour is middle C's ledger line, which only the C images draw.
      if (row - artwork::kStaffStep != artwork::kLedgerCRow) {
        EXPECT_GE(staff.at(kHeadColumn, row - artwork::kStaffStep), 128);
      }
      EXPECT_GE(staff.at(kHeadColumn, row + artwork::kStaffStep), 128);
    }

    // Accidentals stand left of the head; plain notes have nothing there.
    int inkLeft = 0;
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < 16; ++x) inkLeft += view.at(x, y) >= 128;
    if (kHasAccidental[p]) {
      EXPECT_GT(inkLeft, 10) << "the accidental is missing";
    } else if (p != 0) {  // C's ledger line reaches left of x = 16
      EXPECT_EQ(inkLeft, 0) << "a plain note has ink where accidentals go";
    }
  }
}
