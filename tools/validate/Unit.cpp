/*
 * Host-side pieces for driving one audio unit: a recorder for the blocks its tap callback
 * delivers, a renderer that feeds it a signal held in memory, and helpers to set it up and make
 * that signal. A caller configures the unit, calls prepare(), then render() for each slice. While
 * a slice renders, the input callback reads the signal at position_, which moves on only after the
 * slice succeeds. The recorder's callback and its readers share state through atomic counters.
 */
#include "Unit.h"

#include <algorithm>
#include <cstring>

namespace kxv {

std::string statusText(OSStatus status) { return std::to_string(status); }

// ---- TapRecorder

bool TapRecorder::unitHasTap(AudioUnit unit) {
  // The tap counts as present only if the property exists, holds one pointer (8 bytes on a 64-bit
  // build) and can be written, as attach() must do.
  UInt32 size = 0;
  Boolean writable = false;
  return AudioUnitGetPropertyInfo(unit, kCallback, kAudioUnitScope_Global, 0, &size, &writable) == noErr &&
         size == sizeof(void*) && writable;
}

// Memory is allocated here so that callback() never has to grow a vector. 65536 samples give 65536
// / 8 + 16 = 8208 length slots, so blocks averaging under 8 samples can run out of slots first.
TapRecorder::TapRecorder(size_t capacitySamples)
    : storage_(capacitySamples), lengths_(capacitySamples / 8 + 16) {}

OSStatus TapRecorder::attach(AudioUnit unit) {
  void (*fn)(void*, const float*, UInt32) = &TapRecorder::callback;
  void* self = this;
  OSStatus s = AudioUnitSetProperty(unit, kCallback, kAudioUnitScope_Global, 0, &fn, sizeof fn);
  if (s != noErr) return s;
  return AudioUnitSetProperty(unit, kUserData, kAudioUnitScope_Global, 0, &self, sizeof self);
}

OSStatus TapRecorder::detach(AudioUnit unit) {
  void* none = nullptr;
  // Both properties are cleared even if the first call fails, and the first error is returned.
  OSStatus a = AudioUnitSetProperty(unit, kCallback, kAudioUnitScope_Global, 0, &none, sizeof none);
  OSStatus b = AudioUnitSetProperty(unit, kUserData, kAudioUnitScope_Global, 0, &none, sizeof none);
  return a != noErr ? a : b;
}

void TapRecorder::callback(void* opaque, const float* samples, UInt32 frames) {
  auto* self = static_cast<TapRecorder*>(opaque);
  size_t used = self->used_.load(std::memory_order_relaxed);
  size_t block = self->blocks_.load(std::memory_order_relaxed);
  // A block is kept whole or not at all: with room for 65536 samples and 65000 used, one of 600 is
  // dropped and a later one of 500 still fits.
  if (used + frames > self->storage_.size() || block >= self->lengths_.size()) {
    self->dropped_.fetch_add(1, std::memory_order_release);
    return;
  }
  std::memcpy(self->storage_.data() + used, samples, frames * sizeof(float));
  self->lengths_[block] = frames;
  // The counters are stored after the data they cover, so a reader that loads them with acquire
  // sees finished samples and lengths.
  self->used_.store(used + frames, std::memory_order_release);
  self->blocks_.store(block + 1, std::memory_order_release);
}

std::vector<float> TapRecorder::samples() const {
  return {storage_.begin(), storage_.begin() + static_cast<long>(used_.load(std::memory_order_acquire))};
}

std::vector<UInt32> TapRecorder::blockLengths() const {
  return {lengths_.begin(), lengths_.begin() + static_cast<long>(blocks_.load(std::memory_order_acquire))};
}

void TapRecorder::clear() {
  // Only the counters go back to zero; the old samples stay in memory. The callback must not be
  // running, or its own stores would put the old counts back.
  used_.store(0, std::memory_order_release);
  blocks_.store(0, std::memory_order_release);
  dropped_.store(0, std::memory_order_release);
}

// ---- Renderer

Renderer::Renderer(Unit& unit, Config config, UInt32 maximumFrames)
    : unit_(unit), config_(config), maximumFrames_(maximumFrames) {
  scratch_.assign(
      static_cast<size_t>(maximumFrames_ ? maximumFrames_ : 1) * std::max<UInt32>(config_.channels, 1), 0.f);
  // Interleaved output shares one buffer; otherwise each channel starts maximumFrames_ floats
  // after the last, so 2 channels of 512 begin at 0 and 512.
  const UInt32 buffers = config_.interleaved ? 1 : config_.channels;
  for (UInt32 c = 0; c < buffers; ++c)
    scratchBuffers_.push_back(scratch_.data() + static_cast<size_t>(c) * maximumFrames_);
}

OSStatus Renderer::prepare(const std::vector<std::vector<float>>* input) {
  input_ = input;
  // The output is as long as the first input channel. Only the pointer to the input is kept, so
  // the signal must outlive the rendering.
  size_t frames = input && !input->empty() ? (*input)[0].size() : 0;
  output_.assign(config_.channels, std::vector<float>(frames, 0.f));
  position_ = 0;
  // The validator's own input callback shares the first buffer itself.
  renderer_ = std::make_unique<auhost::Renderer>(
      unit_.get(), auhost::RenderLayout{config_.channels, config_.interleaved, maximumFrames_, false});
  return renderer_->attach(&Renderer::inputCallback, this);
}

OSStatus Renderer::inputCallback(void* opaque, UInt32 frames, AudioBufferList* data) KX_NONBLOCKING {
  auto* self = static_cast<Renderer*>(opaque);
  const auto& in = *self->input_;
  const UInt64 at = self->position_;
  const UInt32 channels = self->config_.channels;
  auto sample = [&](UInt32 c, UInt32 k) -> float {
    UInt32 source = self->config_.shareFirstBuffer ? 0 : c;
    return at + k < in[source].size() ? in[source][at + k] : 0.f;
  };
  if (data->mNumberBuffers == 1 && channels > 1) {
    auto* out = static_cast<float*>(data->mBuffers[0].mData);
    if (!out) return kAudioUnitErr_NoConnection;
    for (UInt32 k = 0; k < frames; ++k)
      for (UInt32 c = 0; c < channels; ++c) out[k * channels + c] = sample(c, k);
    return noErr;
  }
  for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
    auto* out = static_cast<float*>(data->mBuffers[c].mData);
    if (!out) return kAudioUnitErr_NoConnection;
    // Channel 0 was filled on the first pass, so the other entries only need to point at its
    // memory.
    if (self->config_.shareFirstBuffer && c > 0) {
      data->mBuffers[c].mData = data->mBuffers[0].mData;
      continue;
    }
    for (UInt32 k = 0; k < frames; ++k) out[k] = sample(c, k);
  }
  return noErr;
}

OSStatus Renderer::render(UInt32 frames) {
  OSStatus s = renderer_->render(frames, nullptr, scratchBuffers_.data());
  if (s != noErr) return s;
  for (UInt32 c = 0; c < config_.channels; ++c) {
    auto& out = output_[c];
    for (UInt32 k = 0; k < frames && position_ + k < out.size(); ++k) {
      if (config_.interleaved) {
        out[position_ + k] = scratch_[k * config_.channels + c];
      } else {
        out[position_ + k] = scratchBuffers_[c][k];
      }
    }
  }
  position_ += frames;
  return noErr;
}

}  // namespace kxv

#include <cmath>
#include <random>

namespace kxv {

OSStatus configureAndInitialize(Unit& unit, const RenderSetup& setup) {
  OSStatus s = unit.setFormat(makeFormat(setup.rate, setup.channels, setup.interleaved));
  if (s != noErr) return s;
  if ((s = unit.setMaximumFrames(setup.maximumFrames)) != noErr) return s;
  // Not every effect can switch in-place processing; that is not a failure of the format.
  unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, setup.inPlace ? 1 : 0);
  return AudioUnitInitialize(unit.get());
}

std::vector<std::vector<float>> makeSignal(UInt32 channels, size_t frames, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<std::vector<float>> signal(channels, std::vector<float>(frames));
  for (UInt32 c = 0; c < channels; ++c) {
    // The sines are 110 Hz, 220 Hz and so on at 44100 Hz, whatever rate the unit runs at. With 0.4
    // of sine and up to 0.5 of noise, samples stay within ±0.9.
    const double step = 2.0 * M_PI * (110.0 * (c + 1)) / 44100.0;
    for (size_t k = 0; k < frames; ++k)
      signal[c][k] = 0.4f * static_cast<float>(std::sin(step * static_cast<double>(k))) + noise(random);
  }
  return signal;
}

}  // namespace kxv
