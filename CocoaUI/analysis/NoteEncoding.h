// Frequencies to notes and back, relative to a reference pitch for A4 in whole hertz.
// Note index: semitones above C0 (C4 = 48, A4 = 57).
#ifndef KANTORIX_ANALYSIS_NOTE_ENCODING_H
#define KANTORIX_ANALYSIS_NOTE_ENCODING_H

#include <cstdint>

namespace kantorix::analysis {

inline constexpr int32_t kNoteIndexA4 = 57;

struct NoteAnalysis {
  bool valid;            // false for a frequency or reference that names no note (all else 0)
  int32_t noteIndex;     // nearest equal-tempered semitone above C0
  int32_t octave;        // scientific pitch notation, A4 -> 4
  int32_t pitchClass;    // 0 (C) ... 11 (B)
  int32_t cents;         // -50...+49, truncated toward zero, positive when sharp
  float idealFrequency;  // Hz, the exact frequency of the note
  bool inTune;           // cents -1, 0 or +1
};

// The nearest note to `frequency` (Hz). Invalid when the frequency or the reference is not
// a positive finite number, or the frequency lies below C0 less half a semitone.
NoteAnalysis AnalyzeNote(float frequency, int32_t referencePitch);

// Frequency (Hz) of note `note` (a pitch class, possibly shifted by +-12) in octave `octave`.
float NoteFrequency(int32_t note, int32_t octave, int32_t referencePitch);

}  // namespace kantorix::analysis

#endif
