// Where the note view puts each pitch class: which of its five images, and the point for
// the image's lower-left corner (view coordinates, y upwards). The plain notes climb 4
// pixels per staff step; a sharp image sits 6 pixels lower and 9 further left than the
// note it alters, a flat image 1 lower and 8 further left; C and C sharp have their own.
#pragma once

namespace kantorix::notes {

enum NoteImageIndex { kNoteC, kNoteCSharp, kNoteNatural, kNoteFlat, kNoteSharp, kNoteImageCount };

// Resource names of the images ("tiff"), in the order the note view loads them.
inline constexpr const char* kNoteImageNames[kNoteImageCount] = {"noteC", "noteCSharp", "noteNatural",
                                                                 "noteFlat", "noteSharp"};

struct NotePlacement {
  NoteImageIndex image;
  int x;
  int y;
};

inline constexpr NotePlacement kNotePlacements[12] = {
    {kNoteC, 14, 8},         // C
    {kNoteCSharp, 6, 2},     // C sharp
    {kNoteNatural, 17, 12},  // D
    {kNoteFlat, 9, 15},      // E flat
    {kNoteNatural, 17, 16},  // E
    {kNoteNatural, 17, 20},  // F
    {kNoteSharp, 8, 14},     // F sharp
    {kNoteNatural, 17, 24},  // G
    {kNoteSharp, 8, 18},     // G sharp
    {kNoteNatural, 17, 28},  // A
    {kNoteFlat, 9, 31},      // B flat
    {kNoteNatural, 17, 32},  // B
};

// The row for a pitch class; anything outside 0...11 is folded into it rather than read
// past the table (callers send only pitch classes).
inline const NotePlacement& notePlacement(int pitchClass) {
  int p = pitchClass % 12;
  if (p < 0) p += 12;
  return kNotePlacements[p];
}

}  // namespace kantorix::notes
