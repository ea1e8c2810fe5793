/*
 * Spells a pitch class by reducing it to 0...11 and indexing fixed tables. The letter and
 * accidental come from two parallel tables and the joined name from a third, so a change of
 * spelling has to be made in all of them.
 */
#include "NoteNames.h"

namespace kantorix::analysis {
namespace {

// Read in step with kAccidentals: index 3 gives E with a flat, index 6 F with a sharp.
constexpr char kLetters[] = "CCDEEFFGGABB";
constexpr char16_t kAccidentals[12] = {
    kAccidentalNone,  kAccidentalSharp, kAccidentalNone,  kAccidentalFlat, kAccidentalNone, kAccidentalNone,
    kAccidentalSharp, kAccidentalNone,  kAccidentalSharp, kAccidentalNone, kAccidentalFlat, kAccidentalNone,
};
constexpr std::string_view kDisplayNames[12] = {
    "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "G\u266F", "A", "B\u266D", "B",
};

}  // namespace

int32_t NormalizedPitchClass(int32_t pitchClass) {
  const int32_t remainder = pitchClass % 12;
  // The remainder takes the dividend's sign: -1 % 12 is -1, which becomes 11, while -12 gives 0
  // and needs no shift.
  return remainder < 0 ? remainder + 12 : remainder;
}

char NoteLetter(int32_t pitchClass) { return kLetters[NormalizedPitchClass(pitchClass)]; }

char16_t NoteAccidental(int32_t pitchClass) { return kAccidentals[NormalizedPitchClass(pitchClass)]; }

std::string_view NoteAccidentalUTF8(int32_t pitchClass) {
  switch (NoteAccidental(pitchClass)) {
    case kAccidentalSharp:
      return "\u266F";
    case kAccidentalFlat:
      return "\u266D";
    default:
      return " ";
  }
}

std::string_view NoteDisplayNameUTF8(int32_t pitchClass) {
  return kDisplayNames[NormalizedPitchClass(pitchClass)];
}

}  // namespace kantorix::analysis
