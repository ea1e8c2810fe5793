// Where the note artwork puts its note heads, so that every note lands on its own staff line
// or space once the note view composites it at its point.
//
// The note view places an image by its lower-left corner, y upwards, and climbs 4 pixels
// per staff step, so the staff has a line every 8 pixels. A line occupies one pixel row;
// row L (from y = L to L + 1) has its centre at L + 0.5, and so do the note heads.
// Offsets below are from an image's lower-left corner in the same orientation.
//
// One image ("noteNatural", "noteSharp") serves notes on lines and in spaces alike, so the
// five staff lines cannot be part of those images: they come from "staff", drawn behind the
// note view in the same coordinates. The C images carry their own ledger line.
#pragma once

namespace kantorix::artwork {

inline constexpr int kStaffStep = 4;  // pixels per line-to-space step
inline constexpr int kStaffLineSpacing = 2 * kStaffStep;
// Rows of the five staff lines in view coordinates, bottom (E4) first.
inline constexpr int kStaffLineRows[5] = {20, 28, 36, 44, 52};
inline constexpr int kLedgerCRow = 12;  // middle C's ledger line

// The staff image is drawn at (0, 0) under the note view; it is the note view's size.
inline constexpr int kStaffWidth = 48;
inline constexpr int kStaffHeight = 64;

// The note head's centre, relative to each image's lower-left corner.
struct HeadOffset {
  double x;
  double y;
};
inline constexpr HeadOffset kHeadNatural{6.5, 4.5};
inline constexpr HeadOffset kHeadC{9.5, 4.5};        // ledger line reaches 3 px further left
inline constexpr HeadOffset kHeadSharp{15.5, 10.5};  // sharp: 9 px left, 6 px lower
inline constexpr HeadOffset kHeadFlat{14.5, 5.5};    // flat: 8 px left, 1 px lower
inline constexpr HeadOffset kHeadCSharp{17.5, 10.5};

struct ImageSize {
  int width;
  int height;
};
inline constexpr ImageSize kSizeNatural{13, 31};
inline constexpr ImageSize kSizeC{18, 31};
inline constexpr ImageSize kSizeSharp{21, 36};
inline constexpr ImageSize kSizeFlat{20, 31};
inline constexpr ImageSize kSizeCSharp{25, 36};

inline constexpr int kStatusWidth = 96;  // at most 100: the status indicator's cycle
inline constexpr int kStatusHeight = 14;

}  // namespace kantorix::artwork
