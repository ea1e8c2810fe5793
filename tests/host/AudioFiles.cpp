/*
 * Moves float clips between memory and sound files through libsndfile, and builds synthetic notes
 * to feed into tests. Both note functions run one harmonic generator and differ only in vibrato
 * depth. The comparison checks the shape of two clips first and then their samples, so its result
 * names a frame.
 */
#include "AudioFiles.h"

#include <sndfile.h>

#include <cmath>

AudioClip readClip(const std::string& path) {
  SF_INFO info{};
  AudioClip clip;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return clip;
  clip.rate = info.samplerate;
  clip.channels = static_cast<uint32_t>(info.channels);
  clip.samples.resize(static_cast<size_t>(info.frames) * clip.channels);
  // The frame count is what libsndfile delivered, which can be less than the header gave; the
  // buffer keeps the header's size.
  clip.frames = static_cast<uint64_t>(sf_readf_float(f, clip.samples.data(), info.frames));
  sf_close(f);
  return clip;
}

void writeClip(const std::string& path, const AudioClip& clip, bool pcm16) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(clip.rate);
  info.channels = static_cast<int>(clip.channels);
  info.format = SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return;
  sf_writef_float(f, clip.samples.data(), static_cast<sf_count_t>(clip.frames));
  sf_close(f);
}

namespace {

AudioClip voice(double hz, double vibratoSemitones, double rate, unsigned channels, double seconds) {
  AudioClip clip;
  clip.rate = rate;
  clip.channels = channels;
  clip.frames = static_cast<uint64_t>(seconds * rate);
  clip.samples.resize(clip.frames * channels);
  double phase = 0;
  for (uint64_t i = 0; i < clip.frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double f = hz * std::pow(2.0, vibratoSemitones / 12.0 * std::sin(2 * M_PI * 5.5 * t));
    // The phase is summed step by step because f moves: sin(2 * pi * f * t) would jump as the
    // vibrato bends the pitch.
    phase += 2 * M_PI * f / rate;
    double s = 0;
    // The weights 1/k add up to 2.45, so 0.3 * s stays under 0.74 and a 16-bit file does not clip.
    for (int k = 1; k <= 6; ++k) s += std::sin(k * phase) / k;
    for (unsigned c = 0; c < channels; ++c)
      clip.samples[i * channels + c] = static_cast<float>(0.3 * s * (1.0 - 0.1 * c));
  }
  return clip;
}

}  // namespace

AudioClip sungNote(double hz, double rate, unsigned channels, double seconds) {
  return voice(hz, 0.3, rate, channels, seconds);
}

AudioClip steadyNote(double hz, double rate, unsigned channels, double seconds) {
  return voice(hz, 0.0, rate, channels, seconds);
}

long long firstDifference(const AudioClip& a, const AudioClip& b) {
  if (a.rate != b.rate || a.channels != b.channels || a.frames != b.frames) return 0;
  // Samples are interleaved, so index 7 of a stereo clip belongs to frame 3.
  for (uint64_t i = 0; i < a.samples.size(); ++i)
    if (a.samples[i] != b.samples[i]) return static_cast<long long>(i / a.channels);
  return -1;
}
