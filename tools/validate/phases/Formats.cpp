// Phase formats: the stream formats an effect must take, and the ones it must refuse or
// render correctly; no exception may escape whatever the format.
#include "Expect.h"
#include "Phase.h"
#include "Unit.h"

#include <cmath>
#include <limits>

namespace kxv {

namespace {

// Renders a short signal with the unit's current format and says whether output == input.
bool passesThrough(Unit& unit, UInt32 channels, bool interleaved, OSStatus& status) {
  // Four slices of 512 cover the 2048 input frames exactly, so the whole output has been rendered
  // when it is compared.
  const UInt32 frames = 512;
  auto input = makeSignal(channels, frames * 4, 99);
  Renderer renderer(unit, {channels, interleaved, false, false}, frames);
  status = renderer.prepare(&input);
  if (status != noErr) return false;
  for (int i = 0; i < 4 && status == noErr; ++i) status = renderer.render(frames);
  if (status != noErr) return false;
  // A negative result means no difference was found; one differing channel is enough to fail.
  for (UInt32 c = 0; c < channels; ++c)
    if (firstBitDifference(renderer.output()[c], input[c], frames * 4) >= 0) return false;
  return true;
}

// Float32 in every layout: taken, and passed through unchanged.
void checkFloatFormats(Context& ctx, PhaseResult& r) {
  for (bool interleaved : {false, true}) {
    for (UInt32 channels : {1u, 2u, 6u}) {
      Unit unit;
      unit.open(ctx.component);
      RenderSetup setup;
      setup.channels = channels;
      setup.interleaved = interleaved;
      OSStatus s = configureAndInitialize(unit, setup);
      std::string label = std::string("Float32 ") + (interleaved ? "interleaved " : "non-interleaved ") +
                          std::to_string(channels) + " ch";
      r.check(s == noErr, label + ": refused with " + statusText(s));
      if (s != noErr) continue;
      OSStatus rs = noErr;
      r.check(passesThrough(unit, channels, interleaved, rs),
              label + ": output differs from input (status " + statusText(rs) + ")");
    }
  }
}

// Integer forms: refused when set, at initialize, or when rendering, with a status.
void checkIntegerFormats(Context& ctx, PhaseResult& r) {
  for (SampleFormat f : {SampleFormat::Fixed824, SampleFormat::Int16}) {
    const char* name = f == SampleFormat::Fixed824 ? "8.24" : "int16";
    Unit unit;
    unit.open(ctx.component);
    OSStatus s = unit.setFormat(makeFormat(44100, 2, false, f));
    if (s == noErr) s = unit.setMaximumFrames(512);
    if (s == noErr) s = AudioUnitInitialize(unit.get());
    if (s == noErr) {
      std::vector<int32_t> buffers(2 * 512, 0);
      unsigned char storage[KXAudioBufferListSize(2)];
      auto* list = reinterpret_cast<AudioBufferList*>(storage);
      list->mNumberBuffers = 2;
      for (int c = 0; c < 2; ++c) {
        list->mBuffers[c].mNumberChannels = 1;
        list->mBuffers[c].mDataByteSize = 512 * (f == SampleFormat::Int16 ? 2 : 4);
        list->mBuffers[c].mData = buffers.data() + c * 512;
      }
      auto input = makeSignal(2, 512, 1);
      Renderer feeder(unit, {2, false, false, false}, 512);
      feeder.prepare(&input);  // the callback writes floats, which is fine for a refusal test
      AudioUnitRenderActionFlags flags = 0;
      AudioTimeStamp ts{};
      s = AudioUnitRender(unit.get(), &flags, &ts, 0, 512, list);
      r.check(s != noErr, std::string(name) + ": rendered without a status (kernels take Float32 only)", 1);
    } else {
      r.check(true, name);
    }
    r.figure(std::string(name) + "=" + statusText(s));
  }
}

// Unequal channel counts and no channels at all are refused by the time of Initialize.
void checkChannelCounts(Context& ctx, PhaseResult& r) {
  {
    Unit unit;
    unit.open(ctx.component);
    auto in = makeFormat(44100, 1, false), out = makeFormat(44100, 2, false);
    OSStatus a = AudioUnitSetProperty(unit.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                      &in, sizeof in);
    OSStatus b = AudioUnitSetProperty(unit.get(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                      &out, sizeof out);
    OSStatus c = (a == noErr && b == noErr) ? AudioUnitInitialize(unit.get()) : a != noErr ? a : b;
    r.check(c != noErr, "1 channel in, 2 out: accepted");
  }
  {
    Unit unit;
    unit.open(ctx.component);
    auto zero = makeFormat(44100, 0, false);
    OSStatus s = unit.setFormat(zero);
    if (s == noErr) s = AudioUnitInitialize(unit.get());
    r.check(s != noErr, "0 channels: accepted");
  }
}

// Sample rates no stream can have: refused, and the unit's own rate stays usable.
void checkBadRates(Context& ctx, PhaseResult& r) {
  const double badRates[] = {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1e7};
  for (double rate : badRates) {
    Unit unit;
    unit.open(ctx.component);
    auto f = makeFormat(rate, 2, false);
    OSStatus s = unit.setFormat(f);
    Float64 sr = rate;
    OSStatus t = AudioUnitSetProperty(unit.get(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                      &sr, sizeof sr);
    char label[64];
    std::snprintf(label, sizeof label, "sample rate %g", rate);
    r.check(s != noErr && t != noErr, std::string(label) + ": accepted");
    Float64 now = 0;
    UInt32 size = sizeof now;
    AudioUnitGetProperty(unit.get(), kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &now, &size);
    r.check(std::isfinite(now) && now > 0, std::string(label) + ": the unit's rate is now unusable");
  }
}

}  // namespace

void runFormats(Context& ctx, PhaseResult& r) {
  checkFloatFormats(ctx, r);
  checkIntegerFormats(ctx, r);
  checkChannelCounts(ctx, r);
  checkBadRates(ctx, r);
}

}  // namespace kxv
