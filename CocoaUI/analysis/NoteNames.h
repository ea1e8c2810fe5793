// How a pitch class is shown: a letter and an accidental (space, sharp or flat).
#ifndef KANTORIX_ANALYSIS_NOTE_NAMES_H
#define KANTORIX_ANALYSIS_NOTE_NAMES_H

#include <cstdint>
#include <string_view>

namespace kantorix::analysis {

inline constexpr char16_t kAccidentalNone = u' ';
inline constexpr char16_t kAccidentalSharp = u'\u266F';
inline constexpr char16_t kAccidentalFlat = u'\u266D';

// Pitch classes outside 0...11 are taken modulo 12, so -1 names B.
int32_t NormalizedPitchClass(int32_t pitchClass);

// One of "CCDEEFFGGABB".
char NoteLetter(int32_t pitchClass);
// UTF-16 code unit: U+0020, U+266F or U+266D.
char16_t NoteAccidental(int32_t pitchClass);
// The accidental as UTF-8: " ", "♯" or "♭".
std::string_view NoteAccidentalUTF8(int32_t pitchClass);
// Letter and accidental for display, without the space: "C", "C♯", "E♭".
std::string_view NoteDisplayNameUTF8(int32_t pitchClass);

}  // namespace kantorix::analysis

#endif
