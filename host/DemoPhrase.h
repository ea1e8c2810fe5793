// The built-in demo: a synthesised sung phrase of 20 s on the vowel "ah", with harmonics
// shaped by three formants, a 5.5 Hz vibrato of ±30 cents, a few notes held 20-40 cents off
// so that sound back has something to correct, rests, and one glide. The same sample rate and
// channel count always give the same samples.
#pragma once

#include "AudioClip.h"

#include <cstdint>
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

// The frequency in Hz of a pitch on the same scale as DemoNote (A4 = 57 = 440 Hz).
double demoPitchToHz(double pitch);
