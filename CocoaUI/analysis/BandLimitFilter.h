// The optional band-limiting filter in front of the pitch detector: a causal IIR band-pass
// over the singing range, applied to the editor's own copy of each tap block (never to the
// audio that passes through the unit). Hiss, fan noise and upper harmonics make the
// detector's zero-crossing passes mark extra crossings; keeping only the range where sung
// fundamentals and the first formant lie removes most of them.
//
// A 2nd-order Butterworth high-pass at 160 Hz and a 4th-order Butterworth low-pass at 2 kHz,
// as three biquad sections. The detector finds a low voice by its period, which its
// harmonics carry through the high-pass even when the (weak) fundamental is cut; a corner
// near 70 Hz instead lets low-passed pink noise in the breath gaps pass for a bass note.
// Lower low-pass corners rescue a little more in hiss, but do the same with pink noise and
// cost more on clean vowels. The state is carried from block to block, so a block edge adds no
// transient; the owner resets it when the stream stops or the rate changes.
#ifndef KANTORIX_ANALYSIS_BAND_LIMIT_FILTER_H
#define KANTORIX_ANALYSIS_BAND_LIMIT_FILTER_H

#include <array>
#include <cstddef>

namespace kantorix::analysis {

class BandLimitFilter {
 public:
  static constexpr double kHighPassHz = 160.0;
  static constexpr double kLowPassHz = 2000.0;
  // The rates the corners are designed for; at others the filter passes blocks unchanged.
  static constexpr double kLowestRate = 8000.0;
  static constexpr double kHighestRate = 192000.0;

  // [main thread] Computes the coefficients for `sampleRate` (Hz) in double precision and
  // clears the state. Returns false, and leaves the filter passing blocks unchanged, for a
  // rate outside kLowestRate...kHighestRate (or NaN).
  bool design(double sampleRate);
  // Designs with other corners and low-pass order (2 or 4): for measuring the choice.
  bool design(double sampleRate, double highPassHz, double lowPassHz, int lowPassOrder);

  // The rate of the last design call (0 before the first), whether it succeeded or not.
  double sampleRate() const { return mSampleRate; }
  bool designed() const { return mSectionCount > 0; }

  // Forgets the signal: the next block starts from silence.
  void reset();

  // [main thread] Filters `count` samples in place, continuing from the previous call.
  // Allocates nothing. Samples pass unchanged while no design is in effect.
  void process(float* samples, std::size_t count);

 private:
  // A biquad in direct form I with its numerator's gain taken out: the Butterworth
  // numerators are b0 (1, +-2, 1), so each section adds its inputs, runs its recurrence,
  // and the product of the gains is applied once at the end. The recurrence's feedback on
  // the previous output is the last operation, which keeps a sample's dependency on the
  // one before short. Double precision, so that poles close to z = 1 at high rates stay
  // where they were designed.
  struct Section {
    double middle = 0;  // +2 for a low-pass, -2 for a high-pass
    double a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };

  std::array<Section, 3> mSections{};
  int mSectionCount = 0;
  double mGain = 1;  // product of the sections' b0
  double mSampleRate = 0;
};

}  // namespace kantorix::analysis

#endif
