#include "Unit.h"

#include <algorithm>
#include <cstring>

namespace kxv {

AudioStreamBasicDescription makeFormat(double rate, UInt32 channels, bool interleaved, SampleFormat format) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  UInt32 bytes = 4;
  switch (format) {
    case SampleFormat::Float32:
      f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
      break;
    case SampleFormat::Fixed824:
      f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked |
                       (24u << kLinearPCMFormatFlagsSampleFractionShift);
      break;
    case SampleFormat::Int16:
      f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      bytes = 2;
      break;
  }
  if (!interleaved) f.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = bytes * 8;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = interleaved ? bytes * channels : bytes;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}

std::string statusText(OSStatus status) { return std::to_string(status); }

Unit::~Unit() { close(); }

OSStatus Unit::open(AudioComponent component, KXEntryKind kind) {
  close();
  return KXAudioComponentInstanceNewWithEntry(component, kind, &unit_);
}

void Unit::close() {
  if (unit_) AudioComponentInstanceDispose(unit_);
  unit_ = nullptr;
}

OSStatus Unit::setFormat(const AudioStreamBasicDescription& format) {
  OSStatus s = AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                    &format, sizeof format);
  if (s != noErr) return s;
  return AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                              sizeof format);
}

OSStatus Unit::setMaximumFrames(UInt32 frames) {
  return setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, frames);
}

UInt32 Unit::maximumFrames() const {
  UInt32 frames = 0, size = sizeof frames;
  if (AudioUnitGetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                           &size) != noErr)
    return 0;
  return frames;
}

OSStatus Unit::setUInt32(AudioUnitPropertyID id, UInt32 value, AudioUnitScope scope) {
  return AudioUnitSetProperty(unit_, id, scope, 0, &value, sizeof value);
}

// ---- TapRecorder

bool TapRecorder::unitHasTap(AudioUnit unit) {
  UInt32 size = 0;
  Boolean writable = false;
  return AudioUnitGetPropertyInfo(unit, kCallback, kAudioUnitScope_Global, 0, &size, &writable) == noErr &&
         size == sizeof(void*) && writable;
}

TapRecorder::TapRecorder(size_t capacitySamples) : storage_(capacitySamples), lengths_(capacitySamples / 8 + 16) {}

OSStatus TapRecorder::attach(AudioUnit unit) {
  void (*fn)(void*, const float*, UInt32) = &TapRecorder::callback;
  void* self = this;
  OSStatus s = AudioUnitSetProperty(unit, kCallback, kAudioUnitScope_Global, 0, &fn, sizeof fn);
  if (s != noErr) return s;
  return AudioUnitSetProperty(unit, kUserData, kAudioUnitScope_Global, 0, &self, sizeof self);
}

OSStatus TapRecorder::detach(AudioUnit unit) {
  void* none = nullptr;
  OSStatus a = AudioUnitSetProperty(unit, kCallback, kAudioUnitScope_Global, 0, &none, sizeof none);
  OSStatus b = AudioUnitSetProperty(unit, kUserData, kAudioUnitScope_Global, 0, &none, sizeof none);
  return a != noErr ? a : b;
}

void TapRecorder::callback(void* opaque, const float* samples, UInt32 frames) {
  auto* self = static_cast<TapRecorder*>(opaque);
  size_t used = self->used_.load(std::memory_order_relaxed);
  size_t block = self->blocks_.load(std::memory_order_relaxed);
  if (used + frames > self->storage_.size() || block >= self->lengths_.size()) {
    self->dropped_.fetch_add(1, std::memory_order_release);
    return;
  }
  std::memcpy(self->storage_.data() + used, samples, frames * sizeof(float));
  self->lengths_[block] = frames;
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
  used_.store(0, std::memory_order_release);
  blocks_.store(0, std::memory_order_release);
  dropped_.store(0, std::memory_order_release);
}

// ---- Renderer

Renderer::Renderer(Unit& unit, Config config, UInt32 maximumFrames)
    : unit_(unit), config_(config), maximumFrames_(maximumFrames) {
  UInt32 buffers = config_.interleaved ? 1 : config_.channels;
  listStorage_.assign(KXAudioBufferListSize(buffers), 0);
  scratch_.assign(static_cast<size_t>(maximumFrames_ ? maximumFrames_ : 1) * std::max<UInt32>(config_.channels, 1), 0.f);
}

OSStatus Renderer::prepare(const std::vector<std::vector<float>>* input) {
  input_ = input;
  size_t frames = input && !input->empty() ? (*input)[0].size() : 0;
  output_.assign(config_.channels, std::vector<float>(frames, 0.f));
  position_ = 0;
  AURenderCallbackStruct cb{&Renderer::inputCallback, this};
  return AudioUnitSetProperty(unit_.get(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                              sizeof cb);
}

void Renderer::pointBuffers(UInt32 frames) {
  AudioBufferList* l = list();
  if (config_.interleaved) {
    l->mNumberBuffers = 1;
    l->mBuffers[0].mNumberChannels = config_.channels;
    l->mBuffers[0].mDataByteSize = frames * config_.channels * sizeof(float);
    l->mBuffers[0].mData = scratch_.data();
  } else {
    l->mNumberBuffers = config_.channels;
    for (UInt32 c = 0; c < config_.channels; ++c) {
      l->mBuffers[c].mNumberChannels = 1;
      l->mBuffers[c].mDataByteSize = frames * sizeof(float);
      l->mBuffers[c].mData = scratch_.data() + static_cast<size_t>(c) * maximumFrames_;
    }
  }
}

OSStatus Renderer::inputCallback(void* opaque, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                 UInt32 frames, AudioBufferList* data) {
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
    if (self->config_.shareFirstBuffer && c > 0) {
      data->mBuffers[c].mData = data->mBuffers[0].mData;
      continue;
    }
    for (UInt32 k = 0; k < frames; ++k) out[k] = sample(c, k);
  }
  return noErr;
}

OSStatus Renderer::render(UInt32 frames) {
  pointBuffers(frames);
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp ts{};
  ts.mSampleTime = static_cast<Float64>(sampleTime_);
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  OSStatus s = AudioUnitRender(unit_.get(), &flags, &ts, 0, frames, list());
  sampleTime_ += frames;
  if (s != noErr) return s;
  AudioBufferList* l = list();
  for (UInt32 c = 0; c < config_.channels; ++c) {
    auto& out = output_[c];
    for (UInt32 k = 0; k < frames && position_ + k < out.size(); ++k) {
      if (config_.interleaved) {
        out[position_ + k] = static_cast<const float*>(l->mBuffers[0].mData)[k * config_.channels + c];
      } else {
        out[position_ + k] = static_cast<const float*>(l->mBuffers[c].mData)[k];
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
    const double step = 2.0 * M_PI * (110.0 * (c + 1)) / 44100.0;
    for (size_t k = 0; k < frames; ++k)
      signal[c][k] = 0.4f * static_cast<float>(std::sin(step * static_cast<double>(k))) + noise(random);
  }
  return signal;
}

}  // namespace kxv
