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
// Lower low-pass corners (1.2-1.5 kHz) rescue a little more in hiss, but do the same with
// pink noise more often. The state is carried from block to block, so a block edge adds no
// transient; the owner resets it when the stream stops or the rate changes.
//
// The coefficients are designed in double precision; the samples are filtered in single
// precision, eight at a time. The whole cascade's eight outputs, and its state after them,
// are fixed linear maps of its eight inputs and of its state before them (two numbers for
// each section). Vector lanes compute those sums side by side, so that only the state waits
// from one group to the next.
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
  // Samples filtered together (one group of vector lanes).
  static constexpr std::size_t kGroup = 8;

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
  // Allocates nothing. Samples pass unchanged while no design is in effect. The groups of
  // eight are counted from the start of the stream, whatever the block lengths, so a signal
  // split into blocks comes out as it would filtered whole.
  void process(float* samples, std::size_t count);

  // The stream's past as the next group needs it: each section's two state words
  // (transposed direct form II), in one vector's worth of words. Two sections leave words
  // 4 and 5 at zero; the last two are never used.
  static constexpr std::size_t kStateWords = 2 * 3;
  using State = std::array<float, kGroup>;
  // What the cascade makes of one group: column k < 8 is the response to input k, column
  // 8 + m the response to state word m; `output` holds the last section's eight outputs and
  // `next` the state after the group, laid out as State.
  struct GroupMap {
    alignas(32) float output[kGroup + kStateWords][kGroup];
    alignas(32) float next[kGroup + kStateWords][kGroup];
  };

 private:
  GroupMap mMap{};
  int mSectionCount = 0;
  State mState{};  // before the group in progress
  // The group in progress: its inputs so far (the group is filtered again as it fills).
  std::array<float, kGroup> mPending{};
  std::size_t mPendingCount = 0;
  double mSampleRate = 0;
};

}  // namespace kantorix::analysis

#endif
