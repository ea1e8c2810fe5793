#include "NoteEncoding.h"

#include <cmath>
#include <cstdlib>

namespace kantorix::analysis {
namespace {

// Each step keeps its own precision: the quotient in single, the logarithm and sums in
// double, the split into octave and class in single again.
float NotePosition(float quotient) {
  return static_cast<float>(12.0 * std::log2(static_cast<double>(quotient)) + 57.0 + 0.5);
}

float FrequencyOfNote(int32_t referencePitch, double semitonesAboveA4) {
  return static_cast<float>(static_cast<double>(referencePitch) * std::pow(2.0, semitonesAboveA4 / 12.0));
}

}  // namespace

NoteAnalysis AnalyzeNote(float frequency, int32_t referencePitch) {
  NoteAnalysis note{};
  if (!(frequency > 0.0f) || !std::isfinite(frequency) || referencePitch <= 0) return note;
  const float quotient = frequency / static_cast<float>(referencePitch);
  if (!(quotient > 0.0f) || !std::isfinite(quotient)) return note;

  // x carries the +0.5, so truncation finds the nearest semitone and the fraction of x
  // lies in [0, 1).
  const float x = NotePosition(quotient);
  if (x < 0.0f) return note;
  // Everything shown comes from this one index and this one fraction. Splitting x / 12
  // again in single precision would round on its own: just below a half-semitone (x a
  // hair under a whole number, or rounded up to it) the octave and the class could name
  // the note below the index while the ideal frequency names the one above.
  note.noteIndex = static_cast<int32_t>(x);
  note.octave = note.noteIndex / 12;
  note.pitchClass = note.noteIndex % 12;
  const float fraction = x - static_cast<float>(note.noteIndex);  // exact in single precision
  note.cents = static_cast<int32_t>((static_cast<double>(fraction) - 0.5) * 100.0);
  note.idealFrequency = FrequencyOfNote(referencePitch, static_cast<double>(note.noteIndex - kNoteIndexA4));
  note.inTune = std::abs(note.cents) < 2;
  note.valid = true;
  return note;
}

float NoteFrequency(int32_t note, int32_t octave, int32_t referencePitch) {
  // In double from the start, so absurd octaves cannot overflow an int.
  const double semitones = static_cast<double>(note) + 12.0 * static_cast<double>(octave) - kNoteIndexA4;
  return FrequencyOfNote(referencePitch, semitones);
}

}  // namespace kantorix::analysis
