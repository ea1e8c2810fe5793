// Frequencies to notes at references 420, 440 and 460 Hz, note frequencies and note names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "NoteEncoding.h"
#include "NoteNames.h"

namespace kantorix::analysis {
namespace {

// One frequency and reference with the full analysis expected of them. Note indices count
// semitones from C0, so A4 is 12 * 4 + 9 = 57.
struct AnalysisCase {
  const char* name;
  float frequency;
  int32_t reference;
  int32_t noteIndex;
  int32_t octave;
  int32_t pitchClass;
  // Whole cents, truncated toward zero: 445 Hz lies 19.56 cents above 440 Hz and is given as 19.
  int32_t cents;
  // The rows put the limit at one whole cent either way; 1.5 cents off truncates to 1 and still
  // counts as in tune, 2.5 does not.
  bool inTune;
  float idealFrequency;  // Hz, to 0.01
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

// Holds no state of its own; it ties the rows below to the one parameterised test.
class NoteAnalysisTable : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(NoteAnalysisTable, GivesNoteOctaveClassCentsAndIdealFrequency) {
  const AnalysisCase& c = GetParam();
  const NoteAnalysis note = AnalyzeNote(c.frequency, c.reference);
  ASSERT_TRUE(note.valid) << c.name;
  EXPECT_EQ(note.noteIndex, c.noteIndex) << c.name;
  EXPECT_EQ(note.octave, c.octave) << c.name;
  EXPECT_EQ(note.pitchClass, c.pitchClass) << c.name;
  EXPECT_EQ(note.cents, c.cents) << c.name;
  EXPECT_EQ(note.inTune, c.inTune) << c.name;
  EXPECT_NEAR(note.idealFrequency, c.idealFrequency, 0.01) << c.name;
  // Index, octave and class must name the same note, which a table row with a slip in one of them
  // would also fail.
  EXPECT_EQ(note.noteIndex, 12 * note.octave + note.pitchClass) << c.name;
}

// Frequencies a given number of cents from a note, halfway between the whole cents so that
// truncation toward zero is what decides.
float CentsFrom(double note, double cents) {
  // An octave is 1200 cents, so 1.5 cents above 440 Hz is about 440.38 Hz. The half cent leaves
  // room for the rounding to float, which could otherwise tip a whole-cent value to its neighbour.
  return static_cast<float>(note * std::pow(2.0, cents / 1200.0));
}

// The reference moves the note as well as the cents. 440 Hz at reference 420 is 0.805 semitones
// above A4, so the index is 57.805, rounded to 58, and the remaining -19.46 cents truncate to -19.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteAnalysisTable,
    ::testing::Values(
        AnalysisCase{"a4_at_440", 440.0f, 440, 57, 4, 9, 0, true, 440.0f},
        AnalysisCase{"c4_at_440", 261.6256f, 440, 48, 4, 0, 0, true, 261.63f},
        AnalysisCase{"sharp_a4_at_440", 445.0f, 440, 57, 4, 9, 19, false, 440.0f},
        AnalysisCase{"flat_b4_at_440", 453.0f, 440, 58, 4, 10, -49, false, 466.16f},
        AnalysisCase{"a4_440_at_420", 440.0f, 420, 58, 4, 10, -19, false, 444.97f},
        AnalysisCase{"a4_440_at_460", 440.0f, 460, 56, 4, 8, 23, false, 434.18f},
        AnalysisCase{"a4_at_420", 420.0f, 420, 57, 4, 9, 0, true, 420.0f},
        AnalysisCase{"a4_at_460", 460.0f, 460, 57, 4, 9, 0, true, 460.0f},
        AnalysisCase{"lowest_shown_at_440", 26.716f, 440, 8, 0, 8, 49, false, 25.96f},
        // Half a semitone below C#8 to a float's rounding: x rounds to 97.0, and the note, its
        // octave, its class, the cents and the ideal frequency all name C#8, -50 cents.
        AnalysisCase{"highest_shown_at_440", 4308.669f, 440, 97, 8, 1, -50, false, 4434.92f},
        AnalysisCase{"lowest_shown_at_460", 26.716f, 460, 8, 0, 8, -27, false, 27.14f},
        AnalysisCase{"highest_shown_at_420", 4308.669f, 420, 97, 8, 1, 30, false, 4233.33f},
        AnalysisCase{"c8_at_440", 4186.009f, 440, 96, 8, 0, 0, true, 4186.01f},
        AnalysisCase{"minus_1_cent_in_tune", CentsFrom(440.0, -1.5), 440, 57, 4, 9, -1, true, 440.0f},
        AnalysisCase{"plus_1_cent_in_tune", CentsFrom(440.0, 1.5), 440, 57, 4, 9, 1, true, 440.0f},
        AnalysisCase{"minus_2_cents_not", CentsFrom(440.0, -2.5), 440, 57, 4, 9, -2, false, 440.0f},
        AnalysisCase{"plus_2_cents_not", CentsFrom(440.0, 2.5), 440, 57, 4, 9, 2, false, 440.0f},
        AnalysisCase{"plus_1_cent_at_420", CentsFrom(420.0, 1.5), 420, 57, 4, 9, 1, true, 420.0f},
        AnalysisCase{"minus_2_cents_at_460", CentsFrom(460.0, -2.5), 460, 57, 4, 9, -2, false, 460.0f},
        AnalysisCase{"b3_just_below_c4", CentsFrom(261.6256, -60.0), 440, 47, 3, 11, 40, false, 246.94f}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

// Around every half-semitone boundary of the accepted range, a few floats either side: the
// index, octave, class, cents and ideal frequency always describe one and the same note,
// and the cents are the frequency's own distance from that note's ideal frequency.
TEST(NoteAnalysis, OneNoteAtEveryHalfSemitoneBoundary) {
  for (int32_t reference = 420; reference <= 460; ++reference) {
    for (int32_t index = 8; index <= 98; ++index) {
      // The boundary lies half a semitone below the note with this index. For index 58 at 440 Hz
      // that is 440 * 2^(0.5 / 12), about 452.89 Hz, midway between A4 and the B♭ above it.
      const double boundary = reference * std::pow(2.0, (index - kNoteIndexA4 - 0.5) / 12.0);
      float frequency = static_cast<float>(boundary);
      // Four floats down, then nine visits going up: four below the boundary, its float value
      // itself and four above.
      for (int step = 0; step < 4; ++step) frequency = std::nextafter(frequency, 0.0f);
      for (int step = 0; step < 9; ++step, frequency = std::nextafter(frequency, 1e9f)) {
        const NoteAnalysis note = AnalyzeNote(frequency, reference);
        const std::string where = std::to_string(frequency) + " Hz at " + std::to_string(reference);
        ASSERT_TRUE(note.valid) << where;
        // Rounding may put a float this close to the boundary on either side, so both neighbours
        // are accepted; the checks that follow demand that the other fields agree with whichever
        // was chosen.
        EXPECT_TRUE(note.noteIndex == index - 1 || note.noteIndex == index)
            << where << ": " << note.noteIndex;
        EXPECT_EQ(note.noteIndex, 12 * note.octave + note.pitchClass) << where;
        EXPECT_TRUE(note.pitchClass >= 0 && note.pitchClass < 12) << where;
        // The range is lopsided because the halfway point rounds up: an exact half belongs to the
        // upper note as -50, while the lower note stays just short of 50 and truncates to 49.
        EXPECT_TRUE(note.cents >= -50 && note.cents <= 49) << where << ": " << note.cents;
        // Exact equality, so a frequency taken from the analysis can be compared with one from
        // NoteFrequency without a tolerance.
        EXPECT_EQ(note.idealFrequency, NoteFrequency(note.pitchClass, note.octave, reference)) << where;
        const double deviation = 1200.0 * std::log2(double(frequency) / double(note.idealFrequency));
        // Truncation drops up to one cent; the extra 0.01 covers the rounding of the float ideal
        // frequency.
        EXPECT_NEAR(deviation, note.cents, 1.01) << where << ", index " << note.noteIndex;
      }
    }
  }
}

TEST(NoteAnalysis, MeaninglessInputIsInvalidNotACrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    float frequency;
    int32_t reference;
  };
  // 5 Hz is a proper frequency but lies about 77.5 semitones below A4, which would make the index
  // negative. The smallest denormal divided by 440 rounds to zero in float, and the logarithm of
  // zero is minus infinity.
  const Row rows[] = {
      {"zero_hz", 0.0f, 440},        {"negative_hz", -440.0f, 440},
      {"nan_hz", nan, 440},          {"infinite_hz", inf, 440},
      {"zero_reference", 440.0f, 0}, {"negative_reference", 440.0f, -440},
      {"below_c0", 5.0f, 440},       {"underflowing_quotient", std::numeric_limits<float>::denorm_min(), 440},
  };
  for (const Row& row : rows) {
    const NoteAnalysis note = AnalyzeNote(row.frequency, row.reference);
    EXPECT_FALSE(note.valid) << row.name;
    // An invalid result still carries defined values, so a caller that reads the class gets one
    // within 0 to 11.
    EXPECT_EQ(note.pitchClass, 0) << row.name;
    EXPECT_EQ(note.idealFrequency, 0.0f) << row.name;
  }
  // Validity has a lower limit but none at the top: even the largest float is only about index
  // 1488, well within an int32_t.
  EXPECT_TRUE(AnalyzeNote(std::numeric_limits<float>::max(), 440).valid) << "finite, however high";
}

TEST(NoteFrequency, FollowsTheReferenceAndShiftsByOctaves) {
  struct Row {
    const char* name;
    int32_t note;
    int32_t octave;
    int32_t reference;
    float frequency;
  };
  // The note may lie outside 0 to 11 and then carries into other octaves: note 21 in octave 4 is
  // index 69, twelve above A4, so 880 Hz; note -1 in octave 5 is index 59, two semitones above A4.
  const Row rows[] = {
      {"a4_at_440", 9, 4, 440, 440.0f},
      {"c4_at_440", 0, 4, 440, 261.626f},
      {"a_plus_12_at_440", 21, 4, 440, 880.0f},
      {"a_minus_12_at_440", -3, 4, 440, 220.0f},
      {"c_plus_12_octave_3", 12, 3, 440, 261.626f},
      {"a4_at_420", 9, 4, 420, 420.0f},
      {"a4_at_460", 9, 4, 460, 460.0f},
      {"c4_at_420", 0, 4, 420, 249.734f},
      {"b_minus_12_octave_5_at_460", -1, 5, 460, 516.3325f},
      {"c0_at_440", 0, 0, 440, 16.3516f},
  };
  for (const Row& row : rows) {
    EXPECT_NEAR(NoteFrequency(row.note, row.octave, row.reference), row.frequency, 0.002) << row.name;
  }
  // Both spellings are index 48 and must give the identical float, not merely close ones.
  EXPECT_EQ(NoteFrequency(12, 3, 440), NoteFrequency(0, 4, 440));
  EXPECT_EQ(NoteFrequency(9, 4, 440), 440.0f);
  // Round trip: the ideal frequency of a note analyses back to the same note, in tune.
  for (int32_t reference : {420, 440, 460}) {
    for (int32_t index = 8; index <= 97; ++index) {
      const float frequency = NoteFrequency(index % 12, index / 12, reference);
      const NoteAnalysis note = AnalyzeNote(frequency, reference);
      EXPECT_EQ(note.noteIndex, index) << reference << " Hz, note " << index;
      EXPECT_TRUE(note.inTune) << reference << " Hz, note " << index;
      // Exact on purpose: analysing an ideal frequency must return that very float, so repeating
      // the step cannot drift.
      EXPECT_EQ(note.idealFrequency, frequency) << reference << " Hz, note " << index;
    }
  }
  // Twelve times this octave does not fit in an int32_t, and signed overflow is undefined in C++.
  // The index has to be formed in a wider or floating type, and the frequency then ends as
  // infinity.
  EXPECT_TRUE(std::isinf(NoteFrequency(0, std::numeric_limits<int32_t>::max(), 440)))
      << "absurd octave, no overflow";
}

TEST(NoteNames, LettersAndAccidentalsByPitchClass) {
  const char* letters = "CCDEEFFGGABB";
  const char16_t accidentals[12] = {u' ',      u'\u266F', u' ',      u'\u266D', u' ',      u' ',
                                    u'\u266F', u' ',      u'\u266F', u' ',      u'\u266D', u' '};
  // The display name leaves out the blank that the accidental functions return for a natural, so C
  // is one character here but a space in the table below.
  const char* display[12] = {"C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "G♯", "A", "B♭", "B"};
  const char* accidentalText[12] = {" ", "♯", " ", "♭", " ", " ", "♯", " ", "♯", " ", "♭", " "};
  for (int32_t pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(NoteLetter(pc), letters[pc]) << pc;
    EXPECT_EQ(NoteAccidental(pc), accidentals[pc]) << pc;
    EXPECT_EQ(NoteDisplayNameUTF8(pc), display[pc]) << pc;
    EXPECT_EQ(NoteAccidentalUTF8(pc), accidentalText[pc]) << pc;
    // Classes shifted by an octave either way must wrap. The downward shift matters most, because
    // the C++ remainder of a negative number is negative or zero and could not index a table
    // directly.
    EXPECT_EQ(NoteLetter(pc + 12), letters[pc]) << pc << " shifted up";
    EXPECT_EQ(NoteAccidental(pc - 12), accidentals[pc]) << pc << " shifted down";
  }
  // The smallest int32_t has no positive counterpart, so wrapping by negating it would overflow.
  // Its remainder by 12 is -8, which is class 4.
  EXPECT_EQ(NoteLetter(std::numeric_limits<int32_t>::min()),
            NoteLetter(NormalizedPitchClass(std::numeric_limits<int32_t>::min())));
}

}  // namespace
}  // namespace kantorix::analysis
