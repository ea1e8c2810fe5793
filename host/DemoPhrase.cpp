#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Pitch of a note: the index plus cents / 100.
constexpr double at(int note, double cents = 0) { return note + cents / 100.0; }

// Formants of an open "ah": centre Hz, width Hz, gain.
struct Formant {
  double centre, width, gain;
};
constexpr Formant kFormants[] = {{800, 110, 1.0}, {1150, 130, 0.6}, {2900, 220, 0.25}};

// Spectral envelope at f Hz: the formant peaks over a floor, on a source falling 6 dB/octave.
double envelope(double f) {
  double shaped = 0.08;
  for (const auto& fm : kFormants) {
    double x = (f - fm.centre) / fm.width;
    shaped += fm.gain * std::exp(-0.5 * x * x);
  }
  return shaped;
}

// Amplitude shape of one note: 40 ms attack, 80 ms release (in seconds from its start / end).
double noteGain(const DemoNote& n, double t) {
  double attack = std::min(1.0, (t - n.start) / 0.04);
  double release = std::min(1.0, (n.end - t) / 0.08);
  return std::max(0.0, std::min(attack, release));
}

}  // namespace

int DemoNote::note() const { return static_cast<int>(std::lround(endPitch)); }

int DemoNote::centsOff() const {
  return static_cast<int>(std::lround((endPitch - std::round(endPitch)) * 100.0));
}

double demoPitchToHz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 57.0) / 12.0); }

const std::vector<DemoNote>& demoNotes() {
  // C4 48, D4 50, E4 52, F4 53, G4 55, A4 57.
  static const std::vector<DemoNote> notes = {
      {0.50, 2.00, at(48), at(48)},              // C4
      {2.05, 3.50, at(50), at(50)},              // D4
      {3.55, 5.50, at(52, 30), at(52, 30)},      // E4, 30 cents sharp
      {6.30, 7.80, at(55), at(55)},              // G4 after a rest
      {7.85, 9.80, at(57, -25), at(57, -25)},    // A4, 25 cents flat
      {9.85, 10.85, at(57), at(52)},             // glide A4 down to E4
      {10.85, 12.30, at(52), at(52)},            // E4
      {13.00, 14.50, at(53, 35), at(53, 35)},    // F4, 35 cents sharp, after a rest
      {14.55, 16.00, at(50), at(50)},            // D4
      {16.05, 18.50, at(48, -22), at(48, -22)},  // C4, 22 cents flat
  };
  return notes;
}

AudioClip synthesizeDemoPhrase(double rate, uint32_t channels) {
  AudioClip clip;
  clip.rate = rate;
  clip.channels = channels;
  clip.frames = static_cast<uint64_t>(std::llround(kDemoSeconds * rate));

  // The mono voice first, then spread over the channels.
  std::vector<double> voice(clip.frames, 0.0);
  const auto& notes = demoNotes();
  const double nyquistGuard = std::min(0.45 * rate, 8000.0);
  constexpr int kMaxHarmonics = 40;
  constexpr uint64_t kEnvelopeStride = 32;  // harmonic gains follow the pitch every 32 frames
  double gains[kMaxHarmonics] = {};
  double phase = 0;  // of the fundamental, continuous over the whole phrase
  size_t current = 0;

  for (uint64_t i = 0; i < clip.frames; ++i) {
    double t = static_cast<double>(i) / rate;
    while (current < notes.size() && t >= notes[current].end) ++current;
    if (current >= notes.size()) break;
    const DemoNote& n = notes[current];
    if (t < n.start) continue;  // a rest

    double progress = n.end > n.start ? (t - n.start) / (n.end - n.start) : 0;
    double pitch = n.startPitch + (n.endPitch - n.startPitch) * progress;
    double vibrato = kDemoVibratoCents / 100.0 * std::sin(kTwoPi * kDemoVibratoHz * t);
    double f0 = demoPitchToHz(pitch + vibrato);
    phase += kTwoPi * f0 / rate;
    if (phase > kTwoPi * 1024) phase -= kTwoPi * 1024;  // keeps sin() accurate over 20 s

    if (i % kEnvelopeStride == 0) {
      for (int k = 1; k <= kMaxHarmonics; ++k)
        gains[k - 1] = k * f0 < nyquistGuard ? envelope(k * f0) / k : 0.0;
    }
    // sin(k·phase) by the Chebyshev recurrence sin(kx) = 2cos(x)·sin((k−1)x) − sin((k−2)x):
    // one sine and one cosine per sample instead of one sine per harmonic.
    const double twoCos = 2.0 * std::cos(phase);
    double previous = 0.0, current = std::sin(phase), s = 0;
    for (int k = 1; k <= kMaxHarmonics && gains[k - 1] != 0.0; ++k) {
      s += gains[k - 1] * current;
      double next = twoCos * current - previous;
      previous = current;
      current = next;
    }
    voice[i] = s * noteGain(n, t);
  }

  double peak = 0;
  for (double v : voice) peak = std::max(peak, std::fabs(v));
  const double scale = peak > 0 ? 0.5 / peak : 0;
  clip.samples.resize(clip.frames * channels);
  for (uint64_t i = 0; i < clip.frames; ++i)
    for (uint32_t c = 0; c < channels; ++c)
      clip.samples[i * channels + c] = static_cast<float>(voice[i] * scale * (1.0 - 0.08 * c));
  return clip;
}
