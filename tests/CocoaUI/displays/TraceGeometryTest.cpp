#include "TraceGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kantorix::trace;

TEST(TraceGeometry, CentsMapOntoTheSemitoneBandAndClamp) {
  struct Row {
    int tune;
    int offset;
  };
  const Row rows[] = {{-50, 0},
                      {-49, 0},
                      {-1, 15},
                      {0, 15},
                      {1, 15},
                      {49, 30},
                      {50, 31},
                      {-60, 0},
                      {70, 31},
                      {-51, 0},
                      {51, 31},
                      {std::numeric_limits<int>::min(), 0},
                      {std::numeric_limits<int>::max(), 31}};
  for (const Row& row : rows) EXPECT_EQ(tuneOffset(row.tune), row.offset) << "tune " << row.tune;
}

TEST(TraceGeometry, LivePositionsFoldOctavesAndKeepTheDividendsSign) {
  struct Row {
    int note;
    int tune;
    int position;
  };
  const Row rows[] = {
      {57, 0, 294},  // A4 in tune: 9 * 31 + 15
      {60, -10, 0 * 31 + 12},
      {48, -10, 0 * 31 + 12},  // octaves fold
      {71, 50, 372},           // B at +50: the top of the grid
      {71, 70, 372},           // clamped
      {0, -50, 0},             // C0 at -50: the bottom
      {-1, 0, -31 + 15},       // a negative note keeps its sign
  };
  for (const Row& row : rows)
    EXPECT_EQ(pitchPosition(row.note, row.tune), row.position) << "note " << row.note << " tune " << row.tune;
}

TEST(TraceGeometry, RecordedPositionsAreNotClamped) {
  struct Row {
    int note;
    int tune;
    int position;
  };
  const Row rows[] = {
      {69, -50, 279},
      {60, 0, 15},
      {71, 50, 372},
      {60, -60, -3},  // -310 / 100 truncates to -3
      {57, -60, 9 * 31 - 3},
      {-1, 0, -31 + 15},  // remainder with the dividend's sign
      {-128, -128, (-128 % 12) * 31 + (31 * -128 + 1550) / 100},
      {127, 127, 7 * 31 + (31 * 127 + 1550) / 100},
  };
  for (const Row& row : rows)
    EXPECT_EQ(recordedPitchPosition(row.note, row.tune), row.position)
        << "record {" << row.note << ", " << row.tune << "}";
  // Inside -50...+50 the file rule and the live rule agree.
  for (int tune = -50; tune <= 50; ++tune)
    EXPECT_EQ(recordedPitchPosition(62, tune), pitchPosition(62, tune)) << "tune " << tune;
}

TEST(TraceGeometry, SpeedsAndDotSizesByIndex) {
  EXPECT_EQ(columnsPerPitch(0), 6);
  EXPECT_EQ(columnsPerPitch(1), 4);
  EXPECT_EQ(columnsPerPitch(2), 2);
  EXPECT_FLOAT_EQ(dotWidth(0), 5.0f);
  EXPECT_FLOAT_EQ(dotWidth(1), 3.0f);
  EXPECT_FLOAT_EQ(dotWidth(2), 1.5f);
  // Outside the parameter range: pinned, never read past the table.
  EXPECT_EQ(columnsPerPitch(-7), 6);
  EXPECT_EQ(columnsPerPitch(99), 2);
  EXPECT_FLOAT_EQ(dotWidth(3), 1.5f);
}

TEST(TraceGeometry, StorageGrowsByDoubling) {
  struct Row {
    int allocated;
    int needed;
    int capacity;
  };
  const Row rows[] = {
      {0, 500, 500},      // first allocation: exactly what is needed
      {500, 500, 500},    // enough already
      {500, 504, 1000},   // doubling covers a small overrun
      {500, 1200, 2400},  // doubling is not enough: twice the need
      {1000, 1, 1000},    // never shrinks
      {std::numeric_limits<int>::max() / 2 + 1, std::numeric_limits<int>::max(),
       std::numeric_limits<int>::max()},
  };
  for (const Row& row : rows)
    EXPECT_EQ(grownCapacity(row.allocated, row.needed), row.capacity)
        << "allocated " << row.allocated << " needed " << row.needed;
}

TEST(TraceGeometry, FrameSizesBecomeWholePixelsWithoutOverflow) {
  EXPECT_EQ(wholePixels(500.9), 500);
  EXPECT_EQ(wholePixels(0.0), 0);
  EXPECT_EQ(wholePixels(-3.5), 0);
  EXPECT_EQ(wholePixels(std::nan("")), 0);
  EXPECT_EQ(wholePixels(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(wholePixels(1e12, kMaxColumns), kMaxColumns);
}
