// Sung vowels and room noises for measuring the detector on the editor's analysis path:
// formant-shaped harmonics with a weak fundamental, vibrato and period jitter, for voices
// from bass to soprano; white, pink and hiss noise at a chosen SNR; breath gaps between
// the notes. Shared by the filter's tests and its benchmark; deterministic for a seed.
#pragma once

#include "AcceptedFrequency.h"
#include "BandLimitFilter.h"
#include "PitchDetector.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kantorix::testing {

struct Formant {
  double frequency, bandwidth;  // Hz
};

struct Vowel {
  const char* name;
  Formant formants[4];
};

// Adult male formants (Peterson and Barney's averages, rounded); female voices scale them.
inline const Vowel kVowels[] = {
    {"a", {{730, 90}, {1090, 110}, {2440, 170}, {3400, 250}}},
    {"i", {{270, 60}, {2290, 100}, {3010, 170}, {3500, 250}}},
    {"u", {{300, 65}, {870, 75}, {2240, 170}, {3300, 250}}},
    {"e", {{530, 60}, {1840, 100}, {2480, 160}, {3500, 250}}},
    {"o", {{570, 70}, {840, 80}, {2410, 160}, {3400, 250}}},
};

struct Voice {
  const char* name;
  double notes[3];      // Hz, sung one after the other
  double formantScale;  // 1 for men, about 1.15 for women
};

inline const Voice kVoices[] = {
    {"bass", {87.31, 98.00, 110.00}, 1.0},       {"baritone", {130.81, 146.83, 164.81}, 1.0},
    {"tenor", {220.00, 261.63, 293.66}, 1.0},    {"alto", {329.63, 392.00, 440.00}, 1.15},
    {"soprano", {523.25, 659.26, 783.99}, 1.15},
};

enum class Noise { None, White, Pink, Hiss };

inline const char* NoiseName(Noise noise) {
  switch (noise) {
    case Noise::None:
      return "clean";
    case Noise::White:
      return "white";
    case Noise::Pink:
      return "pink";
    case Noise::Hiss:
      return "hiss";
  }
  return "?";
}

// A plain biquad (direct form I) for shaping test noise, written apart from the filter
// under test so that the two do not share a mistake.
struct NoiseShaper {
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static NoiseShaper make(double rate, double corner, bool high) {
    const double w = 2 * M_PI * corner / rate, alpha = std::sin(w) / (2 * M_SQRT1_2), c = std::cos(w);
    const double a0 = 1 + alpha;
    NoiseShaper s{};
    s.b1 = (high ? -(1 + c) : (1 - c)) / a0;
    s.b0 = s.b2 = (high ? (1 + c) : (1 - c)) / 2 / a0;
    s.a1 = -2 * c / a0;
    s.a2 = (1 - alpha) / a0;
    return s;
  }
  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

struct Take {
  std::vector<float> samples;
  std::vector<double> f0;    // Hz per sample, 0 in gaps
  std::vector<bool> voiced;  // per sample
};

struct TakeSettings {
  double rate = 48000;
  const Voice* voice = &kVoices[0];  // nullptr: the noise alone, every block a gap
  const Vowel* vowel = &kVowels[0];
  Noise noise = Noise::None;
  double snrDb = 100;  // voice RMS over the voiced parts against the noise RMS
  double noteSeconds = 0.8;
  double gapSeconds = 0.3;  // breath (the noise alone) before each note
  double clipGain = 0;      // > 0: the voice is amplified so and hard-clipped at +-1
  uint32_t seed = 1;
};

// Notes with gaps, the noise under all of it, scaled so that the loudest sample is 0.7
// (unless clipped).
inline Take SingTake(const TakeSettings& settings) {
  std::mt19937 random(settings.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double rate = settings.rate;
  const size_t noteLength = static_cast<size_t>(settings.noteSeconds * rate);
  const size_t gapLength = static_cast<size_t>(settings.gapSeconds * rate);
  const size_t total = 3 * (noteLength + gapLength) + gapLength;
  Take take;
  std::vector<double> voice(total, 0.0);
  take.f0.assign(total, 0.0);
  take.voiced.assign(total, false);

  const double vibratoRate = 5.5;  // Hz
  size_t at = gapLength;
  const std::vector<double> notes =
      settings.voice ? std::vector<double>(std::begin(settings.voice->notes), std::end(settings.voice->notes))
                     : std::vector<double>();
  for (double centre : notes) {
    double phase = 0, jitter = 0;
    const double vibratoPhase = 2 * M_PI * std::uniform_real_distribution<double>(0, 1)(random);
    double amplitudes[128] = {}, cosines[128] = {}, sines[128] = {};
    int harmonics = 0;
    for (size_t i = 0; i < noteLength; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double cents = 50.0 * std::sin(2 * M_PI * vibratoRate * t + vibratoPhase);
      const double f0 = centre * std::pow(2.0, cents / 1200.0) * (1.0 + jitter);
      // The spectrum follows the pitch every 32 samples.
      if (i % 32 == 0) {
        harmonics = std::min(127, static_cast<int>(std::min(8000.0, 0.45 * rate) / f0));
        for (int h = 1; h <= harmonics; ++h) {
          const double f = h * f0;
          double gain = 1.0 / h;  // the source's fall of 6 dB per octave after radiation
          double delay = 0;
          // Each formant is a resonance of the vocal tract: it shapes the harmonics' phases as
          // well as their levels, so each period rings at the formants instead of being one
          // clean sawtooth edge (which a zero-crossing detector would find far too easily).
          for (const Formant& formant : settings.vowel->formants) {
            const double F = formant.frequency * settings.voice->formantScale, B = formant.bandwidth;
            const double r = f / F, real = 1 - r * r, imaginary = f * B / (F * F);
            gain *= 1.0 / std::sqrt(real * real + imaginary * imaginary);
            delay += std::atan2(imaginary, real);
          }
          amplitudes[h] = gain;
          cosines[h] = std::cos(delay);
          sines[h] = -std::sin(delay);
        }
        amplitudes[1] *= 0.2;  // the weak fundamental of a sung vowel
      }
      // Smooth onset and offset over 20 ms.
      const double edge = std::min({1.0, t / 0.02, (settings.noteSeconds - t) / 0.02});
      // sin(h phase + d) = sin(h phase) cos d + cos(h phase) sin d, both by the recurrence
      // x(h + 1) = 2 cos(phase) x(h) - x(h - 1).
      const double c2 = 2 * std::cos(phase);
      double sum = 0, sinPrev = 0, sinCur = std::sin(phase), cosPrev = 1, cosCur = std::cos(phase);
      for (int h = 1; h <= harmonics; ++h) {
        sum += amplitudes[h] * (sinCur * cosines[h] + cosCur * sines[h]);
        const double sinNext = c2 * sinCur - sinPrev, cosNext = c2 * cosCur - cosPrev;
        sinPrev = sinCur, sinCur = sinNext;
        cosPrev = cosCur, cosCur = cosNext;
      }
      voice[at + i] = edge * sum;
      take.f0[at + i] = f0;
      take.voiced[at + i] = true;
      phase += 2 * M_PI * f0 / rate;
      if (phase >= 2 * M_PI) {  // a new period: a new jitter
        phase -= 2 * M_PI;
        jitter = 0.005 * gauss(random);
      }
    }
    at += noteLength + gapLength;
  }

  double voicedPower = 0;
  size_t voicedCount = 0;
  for (size_t i = 0; i < total; ++i)
    if (take.voiced[i]) voicedPower += voice[i] * voice[i], ++voicedCount;
  const double voiceRms = voicedCount ? std::sqrt(voicedPower / static_cast<double>(voicedCount))
                                      : 1.0;  // no voice: any noise level

  std::vector<double> noise(total, 0.0);
  if (settings.noise != Noise::None) {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0;
    NoiseShaper hp1 = NoiseShaper::make(rate, 400, true), hp2 = hp1;
    NoiseShaper lp1 = NoiseShaper::make(rate, std::min(9000.0, 0.45 * rate), false), lp2 = lp1;
    for (size_t i = 0; i < total; ++i) {
      const double w = gauss(random);
      switch (settings.noise) {
        case Noise::White:
          noise[i] = w;
          break;
        case Noise::Pink:  // Paul Kellet's filter
          p0 = 0.99886 * p0 + w * 0.0555179;
          p1 = 0.99332 * p1 + w * 0.0750759;
          p2 = 0.96900 * p2 + w * 0.1538520;
          p3 = 0.86650 * p3 + w * 0.3104856;
          p4 = 0.55000 * p4 + w * 0.5329522;
          p5 = -0.7616 * p5 - w * 0.0168980;
          noise[i] = p0 + p1 + p2 + p3 + p4 + p5 + p6 + w * 0.5362;
          p6 = w * 0.115926;
          break;
        case Noise::Hiss:
          noise[i] = lp2(lp1(hp2(hp1(w))));
          break;
        case Noise::None:
          break;
      }
    }
    double noisePower = 0;
    for (double n : noise) noisePower += n * n;
    const double noiseRms = std::sqrt(noisePower / static_cast<double>(total));
    const double scale = voiceRms / noiseRms / std::pow(10.0, settings.snrDb / 20.0);
    for (double& n : noise) n *= scale;
  }

  take.samples.resize(total);
  double peak = 0;
  std::vector<double> mixed(total);
  for (size_t i = 0; i < total; ++i) {
    double v = voice[i];
    if (settings.clipGain > 0) v = std::clamp(v / voiceRms * 0.35 * settings.clipGain, -1.0, 1.0);
    mixed[i] = v + noise[i];
    peak = std::max(peak, std::fabs(mixed[i]));
  }
  const double gain = settings.clipGain > 0 ? 1.0 : 0.7 / peak;
  for (size_t i = 0; i < total; ++i) take.samples[i] = static_cast<float>(mixed[i] * gain);
  return take;
}

// What the editor's analysis path made of a take, block by block.
struct Tally {
  int blocks = 0;        // blocks with the voice in them from end to end
  int correct = 0;       // of those: accepted and within 50 cents of the block's mean f0
  int octaveErrors = 0;  // of those: accepted about an octave (or two) away
  int gapBlocks = 0;     // blocks wholly in a gap (noise or breath alone)
  int falseAlarms = 0;   // of those: accepted
  double percentCorrect() const { return blocks ? 100.0 * correct / blocks : 0; }
};

// The view's path: the unfiltered peak gates and divides; with the filter on, the block's
// copy is filtered first, every block, so that its state runs on with the signal.
inline Tally AnalyseTake(const Take& take, double rate, analysis::BandLimitFilter* filter) {
  const size_t blockLength = static_cast<size_t>(std::floor(rate / 22.0));
  PitchDetectionParams params{};
  params.pitchSmoothing = 2;  // each block on its own: the truth moves with the vibrato
  Tally tally;
  std::vector<float> copy(blockLength);
  for (size_t start = 0; start + blockLength <= take.samples.size(); start += blockLength) {
    std::copy_n(take.samples.begin() + static_cast<long>(start), blockLength, copy.begin());
    float peak = 0;
    for (float x : copy) peak = std::max(peak, std::fabs(x));
    if (filter) filter->process(copy.data(), copy.size());
    bool accepted = false;
    float frequency = 0;
    if (peak > 0.048828125f) {
      for (float& x : copy) x /= peak;
      params.sampleRate = static_cast<float>(rate);
      params.buffer = copy.data();
      params.bufferLength = static_cast<int32_t>(blockLength);
      accepted = LBL094167(&params, &frequency) == 1 && KantorixAcceptsFrequency(frequency);
    }
    size_t voiced = 0;
    double f0Sum = 0;
    for (size_t i = start; i < start + blockLength; ++i)
      if (take.voiced[i]) ++voiced, f0Sum += take.f0[i];
    if (voiced == blockLength) {
      ++tally.blocks;
      if (accepted) {
        const double cents = 1200.0 * std::log2(frequency / (f0Sum / static_cast<double>(blockLength)));
        if (std::fabs(cents) <= 50) ++tally.correct;
        for (double octave : {-2400.0, -1200.0, 1200.0, 2400.0})
          if (std::fabs(cents - octave) <= 100) ++tally.octaveErrors;
      }
    } else if (voiced == 0) {
      ++tally.gapBlocks;
      if (accepted) ++tally.falseAlarms;
    }
  }
  ReleasePitchDetectionState(&params);
  return tally;
}

inline Tally operator+(Tally a, const Tally& b) {
  a.blocks += b.blocks, a.correct += b.correct, a.octaveErrors += b.octaveErrors;
  a.gapBlocks += b.gapBlocks, a.falseAlarms += b.falseAlarms;
  return a;
}

struct FilterComparison {
  Tally off, on;
  bool designed = true;  // the filter could be designed for every take's rate
};

// One take of `settings` through the view's path without the filter and with it, added to
// `result`.
inline void SingAndCompare(const TakeSettings& settings, FilterComparison& result) {
  const Take take = SingTake(settings);
  result.off = result.off + AnalyseTake(take, settings.rate, nullptr);
  analysis::BandLimitFilter filter;
  result.designed = filter.design(settings.rate) && result.designed;
  result.on = result.on + AnalyseTake(take, settings.rate, &filter);
}

// Every voice on every vowel, one take each (seeds 1, 2, ...) with the rest of `settings`,
// through the view's path without the filter and with it.
inline FilterComparison SingEveryVoice(TakeSettings settings) {
  FilterComparison result;
  uint32_t seed = 1;
  for (const Voice& voice : kVoices)
    for (const Vowel& vowel : kVowels) {
      settings.voice = &voice;
      settings.vowel = &vowel;
      settings.seed = seed++;
      SingAndCompare(settings, result);
    }
  return result;
}

}  // namespace kantorix::testing
