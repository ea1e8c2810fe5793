// The built-in demo: a synthesised sung phrase of 20 s on the vowel "ah", with harmonics
// shaped by three formants, a 5.5 Hz vibrato of ±30 cents, a few notes held 20-40 cents off
// so that sound back has something to correct, rests, and one glide. The same sample rate and
// channel count always give the same samples.
#pragma once

#include "AudioClip.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One sung note. Pitches are note indexes (C0 = 0, A4 = 57) plus cents / 100, around which
// the vibrato swings; a glide moves from startPitch to endPitch, a held note has both equal.
struct DemoNote {
  double start = 0;  // seconds
  double end = 0;
  double startPitch = 0;
  double endPitch = 0;

  bool isGlide() const { return startPitch != endPitch; }
  // The equal-tempered note nearest to where the note ends, and how far off it is held.
  int note() const;
  int centsOff() const;
};

inline constexpr double kDemoSeconds = 20.0;
inline constexpr double kDemoVibratoHz = 5.5;
inline constexpr double kDemoVibratoCents = 30.0;

// The phrase in time order; the gaps between notes are rests.
const std::vector<DemoNote>& demoNotes();

// The phrase at `rate` Hz in `channels` channels (channel c at gain 1 − 0.08 c, so that
// channels can be told apart); peak 0.5.
AudioClip synthesizeDemoPhrase(double rate, uint32_t channels);

// The phrase's mono voice before scaling, made a stretch at a time in order: any split into
// stretches gives the same samples as one call for the whole. Allocation-free after
// construction.
class DemoVoice {
 public:
  explicit DemoVoice(double rate);
  uint64_t frames() const { return frames_; }
  // The next `count` samples (zeros after the end).
  void next(double* out, size_t count);

 private:
  static constexpr int kMaxHarmonics = 40;
  static constexpr uint64_t kEnvelopeStride = 32;  // harmonic gains follow the pitch every 32 frames

  double rate_;
  uint64_t frames_;
  double nyquistGuard_;
  uint64_t i_ = 0;                    // the next frame
  size_t note_ = 0;                   // the note sounding or next
  double phase_ = 0;                  // of the fundamental, continuous over the whole phrase
  double gains_[kMaxHarmonics] = {};  // of the harmonics, as of the last stride
};

// The largest |sample| of a stretch of the voice.
double demoVoicePeak(const double* voice, size_t count);
// The voice's scale for a phrase peak of 0.5, from its peak.
inline double demoScale(double voicePeak) { return voicePeak > 0 ? 0.5 / voicePeak : 0; }
// One voice sample spread over `channels` interleaved samples.
inline void spreadDemoSample(double voice, double scale, uint32_t channels, float* out) {
  for (uint32_t c = 0; c < channels; ++c) out[c] = static_cast<float>(voice * scale * (1.0 - 0.08 * c));
}
// The voice's peak at the common rates, known without making the whole phrase (which takes
// about 0.1 s at 48 kHz, before the first sample could be scaled); absent for other rates.
// A test makes the whole phrase at each of them and checks the value.
std::optional<double> knownDemoVoicePeak(double rate);

// The frequency in Hz of a pitch on the same scale as DemoNote (A4 = 57 = 440 Hz).
double demoPitchToHz(double pitch);
