#include "DemoPhrase.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

// The voice's peak at the common rates, as the whole phrase made at each gives it (checked
// by DemoPhraseTest): the rate, the peak.
constexpr std::pair<double, double> kKnownVoicePeaks[] = {
    {8000, 0x1.6d4156595711dp-1},  {11025, 0x1.753fd1c885504p-1},  {16000, 0x1.705a85f066584p-1},
    {22050, 0x1.72dcfef3e3c3fp-1}, {24000, 0x1.72ddcc5fa8e26p-1},  {32000, 0x1.72de6feb5936bp-1},
    {44100, 0x1.72de21334eaa6p-1}, {48000, 0x1.72de64e754f0dp-1},  {88200, 0x1.72de7a98f9568p-1},
    {96000, 0x1.72de819f4420fp-1}, {176400, 0x1.72de8151b0fc7p-1}, {192000, 0x1.72de71ffed8afp-1},
};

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

DemoVoice::DemoVoice(double rate)
    : rate_(rate),
      frames_(static_cast<uint64_t>(std::llround(kDemoSeconds * rate))),
      nyquistGuard_(std::min(0.45 * rate, 8000.0)) {}

void DemoVoice::next(double* out, size_t count) {
  const auto& notes = demoNotes();
  for (size_t j = 0; j < count; ++j, ++i_) {
    out[j] = 0.0;
    if (i_ >= frames_) continue;
    const uint64_t i = i_;
    double t = static_cast<double>(i) / rate_;
    while (note_ < notes.size() && t >= notes[note_].end) ++note_;
    if (note_ >= notes.size()) continue;  // after the last note
    const DemoNote& n = notes[note_];
    if (t < n.start) continue;  // a rest

    double progress = n.end > n.start ? (t - n.start) / (n.end - n.start) : 0;
    double pitch = n.startPitch + (n.endPitch - n.startPitch) * progress;
    double vibrato = kDemoVibratoCents / 100.0 * std::sin(kTwoPi * kDemoVibratoHz * t);
    double f0 = demoPitchToHz(pitch + vibrato);
    phase_ += kTwoPi * f0 / rate_;
    if (phase_ > kTwoPi * 1024) phase_ -= kTwoPi * 1024;  // keeps sin() accurate over 20 s

    if (i % kEnvelopeStride == 0) {
      for (int k = 1; k <= kMaxHarmonics; ++k)
        gains_[k - 1] = k * f0 < nyquistGuard_ ? envelope(k * f0) / k : 0.0;
    }
    // sin(k·phase) by the Chebyshev recurrence sin(kx) = 2cos(x)·sin((k−1)x) − sin((k−2)x):
    // one sine and one cosine per sample instead of one sine per harmonic.
    const double twoCos = 2.0 * std::cos(phase_);
    double previous = 0.0, current = std::sin(phase_), s = 0;
    for (int k = 1; k <= kMaxHarmonics && gains_[k - 1] != 0.0; ++k) {
      s += gains_[k - 1] * current;
      double next = twoCos * current - previous;
      previous = current;
      current = next;
    }
    out[j] = s * noteGain(n, t);
  }
}

AudioClip synthesizeDemoPhrase(double rate, uint32_t channels) {
  AudioClip clip;
  clip.rate = rate;
  clip.channels = channels;
  DemoVoice voiceMaker(rate);
  clip.frames = voiceMaker.frames();

  // The mono voice first, then spread over the channels.
  std::vector<double> voice(clip.frames, 0.0);
  voiceMaker.next(voice.data(), voice.size());

  const double scale = demoScale(demoVoicePeak(voice.data(), voice.size()));
  clip.samples.resize(clip.frames * channels);
  for (uint64_t i = 0; i < clip.frames; ++i)
    spreadDemoSample(voice[i], scale, channels, &clip.samples[i * channels]);
  return clip;
}

double demoVoicePeak(const double* voice, size_t count) {
  double peak = 0;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(voice[i]));
  return peak;
}

std::optional<double> knownDemoVoicePeak(double rate) {
  for (const auto& [r, peak] : kKnownVoicePeaks)
    if (r == rate) return peak;
  return std::nullopt;
}
