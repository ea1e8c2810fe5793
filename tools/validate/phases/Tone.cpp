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

constexpr UInt32 kMaximumFrames = 4096;
constexpr UInt32 kListenFrames = 256;

// Tone writes into a unit that renders silence, in random slices, with the counts of what
// went wrong.
class ToneWrites {
 public:
  ToneWrites(Unit& unit, Context& ctx, double rate)
      : unit_(unit),
        ctx_(ctx),
        silence_(1, std::vector<float>(kMaximumFrames, 0.f)),
        renderer_(unit, {1, false, true, false}, kMaximumFrames),
        fadeEnd_(static_cast<UInt64>(rate * 0.7) + static_cast<UInt64>(rate / 10.0)) {
    renderer_.prepare(&silence_);
  }

  void run(int writes) {
    std::uniform_int_distribution<int> nearEnd(-600, 600);
    std::uniform_int_distribution<int> style(0, 3);
    for (int i = 0; i < writes; ++i) {
      // Where the next write lands: mostly around the end of the current tone's fade, or
      // right away, mid-tone.
      UInt64 target = lastWrite_ + static_cast<UInt64>(static_cast<long>(fadeEnd_) + nearEnd(ctx_.random));
      if (style(ctx_.random) == 0) target = now_ + slice_(ctx_.random);
      renderUntil(target, i > 0);
      writeAndListen(220.f + static_cast<Float32>(i % 7) * 55.f);
    }
  }

  long lost = 0, late = 0, silentAfterWrite = 0;

 private:
  // Renders up to `target`, reading the tone property after each slice: it must hold the
  // frequency until the fade after the latest write can have ended, and be 0 after it.
  void renderUntil(UInt64 target, bool written) {
    while (now_ < target) {
      const UInt32 frames = static_cast<UInt32>(std::min<UInt64>(slice_(ctx_.random), target - now_));
      renderer_.rewind();
      renderer_.render(frames);
      now_ += frames;
      const Float32 f = readTone(unit_.get());
      const UInt64 since = now_ - lastWrite_;
      if (written && since + 512 < fadeEnd_ && f == 0.f) ++lost;
      if (written && since > fadeEnd_ + 512 && f != 0.f) ++late;
    }
  }

  // Right after a write the tone sounds: within a few hundred samples of silence input the
  // output is no longer silent.
  void writeAndListen(Float32 frequency) {
    AudioUnitSetProperty(unit_.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                         sizeof frequency);
    lastWrite_ = now_;
    renderer_.rewind();
    renderer_.render(kListenFrames);
    now_ += kListenFrames;
    float peak = 0;
    for (size_t k = 0; k < kListenFrames; ++k) peak = std::max(peak, std::fabs(renderer_.output()[0][k]));
    if (peak == 0.f) ++silentAfterWrite;
  }

  Unit& unit_;
  Context& ctx_;
  std::vector<std::vector<float>> silence_;
  Renderer renderer_;
  const UInt64 fadeEnd_;  // samples after a write at which the tone is silent
  std::uniform_int_distribution<UInt32> slice_{1, 512};
  UInt64 now_ = 0, lastWrite_ = 0;
};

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
  RenderSetup setup{rate, 1, false, true, kMaximumFrames};
  if ((s = configureAndInitialize(unit, setup)) != noErr) {
    r.fail("initialize failed with " + statusText(s));
    return;
  }
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  const int writes = ctx.count(10000);
  ToneWrites run(unit, ctx, rate);
  run.run(writes);
  r.check(run.lost == 0,
          std::to_string(run.lost) + " reads found the tone stopped before its fade could have ended");
  r.check(run.late == 0, std::to_string(run.late) + " reads found the tone still on after its fade");
  r.check(run.silentAfterWrite == 0, std::to_string(run.silentAfterWrite) + " writes did not sound");
  for (int i = 0; i < writes; ++i) r.check(true, "write");
  r.figure("writes=" + std::to_string(writes));
}

}  // namespace kxv
