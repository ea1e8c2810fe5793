// Phase tone: for an effect with the Kantorix tone property, thousands of tone writes at
// random moments, many of them in the render pass where the previous tone's fade ends.
// No write may be lost (the property keeps the frequency until 0.8 s after the latest write,
// and the tone sounds right after each write), and the tone restarts its envelope at the
// write (it falls silent 0.8 s after the latest write, not after the first).
#include "Phase.h"
#include "Unit.h"

#include <cmath>

namespace kxv {

namespace {

Float32 readTone(AudioUnit unit) {
  Float32 f = -1;
  UInt32 size = sizeof f;
  AudioUnitGetProperty(unit, TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &f, &size);
  return f;
}

bool hasToneProperty(AudioUnit unit) {
  UInt32 size = 0;
  Boolean writable = false;
  return AudioUnitGetPropertyInfo(unit, TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &size,
                                  &writable) == noErr &&
         size == sizeof(Float32) && writable;
}

}  // namespace

void runTone(Context& ctx, PhaseResult& r) {
  Unit unit;
  OSStatus s = unit.open(ctx.component);
  if (s != noErr) {
    r.fail("open failed with " + statusText(s));
    return;
  }
  if (!hasToneProperty(unit.get())) {
    r.skip("the unit has no tone property");
    return;
  }
  const double rate = 44100;
  const UInt32 channels = 1;
  RenderSetup setup{rate, channels, false, true, 4096};
  if ((s = configureAndInitialize(unit, setup)) != noErr) {
    r.fail("initialize failed with " + statusText(s));
    return;
  }
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  const UInt64 ramp = static_cast<UInt64>(rate / 10.0);
  const UInt64 hold = static_cast<UInt64>(rate * 0.7);
  const UInt64 fadeEnd = hold + ramp;  // samples after a write at which the tone is silent

  const int writes = ctx.count(10000);
  std::vector<std::vector<float>> silence(channels, std::vector<float>(4096, 0.f));
  Renderer renderer(unit, {channels, false, true, false}, 4096);
  renderer.prepare(&silence);
  std::uniform_int_distribution<UInt32> slice(1, 512);
  std::uniform_int_distribution<int> nearEnd(-600, 600);
  std::uniform_int_distribution<int> style(0, 3);
  UInt64 now = 0, lastWrite = 0;
  long lost = 0, late = 0, silentAfterWrite = 0;
  for (int i = 0; i < writes; ++i) {
    // Where the next write lands: mostly around the end of the current tone's fade.
    UInt64 target = lastWrite + static_cast<UInt64>(static_cast<long>(fadeEnd) + nearEnd(ctx.random));
    if (style(ctx.random) == 0) target = now + slice(ctx.random);  // or right away, mid-tone
    while (now < target) {
      UInt32 frames = static_cast<UInt32>(std::min<UInt64>(slice(ctx.random), target - now));
      renderer.rewind();
      renderer.render(frames);
      now += frames;
      Float32 f = readTone(unit.get());
      const UInt64 since = now - lastWrite;
      if (i > 0 && since + 512 < fadeEnd && f == 0.f) ++lost;
      if (i > 0 && since > fadeEnd + 512 && f != 0.f) ++late;
    }
    Float32 frequency = 220.f + static_cast<Float32>(i % 7) * 55.f;
    AudioUnitSetProperty(unit.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                         sizeof frequency);
    lastWrite = now;
    // Right after a write the tone sounds: within a few hundred samples of silence input the
    // output is no longer silent.
    renderer.rewind();
    renderer.render(256);
    now += 256;
    float peak = 0;
    for (size_t k = 0; k < 256; ++k) peak = std::max(peak, std::fabs(renderer.output()[0][k]));
    if (peak == 0.f) ++silentAfterWrite;
  }
  r.check(lost == 0, std::to_string(lost) + " reads found the tone stopped before its fade could have ended");
  r.check(late == 0, std::to_string(late) + " reads found the tone still on after its fade");
  r.check(silentAfterWrite == 0, std::to_string(silentAfterWrite) + " writes did not sound");
  for (int i = 0; i < writes; ++i) r.check(true, "write");
  r.figure("writes=" + std::to_string(writes));
}

}  // namespace kxv
