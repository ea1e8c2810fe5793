// Phase slicing: the same input and the same tone writes, rendered in 4096-frame calls and in
// random slices, give the same output and the same tap blocks.
#include "Expect.h"
#include "Phase.h"
#include "Unit.h"

#include <algorithm>
#include <cmath>

namespace kxv {

namespace {

struct Run {
  std::vector<std::vector<float>> output;
  std::vector<float> tap;
  OSStatus status = noErr;
};

// Renders `input` in slices no longer than `pick()` frames, cut at every tone write position.
template <class Pick>
Run render(Context& ctx, const std::vector<std::vector<float>>& input, double rate,
           const std::vector<std::pair<size_t, Float32>>& writes, Pick pick) {
  Run run;
  Unit unit;
  unit.open(ctx.component);
  const UInt32 channels = static_cast<UInt32>(input.size());
  RenderSetup setup{rate, channels, false, true, 4096};
  if ((run.status = configureAndInitialize(unit, setup)) != noErr) return run;
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  const size_t total = input[0].size();
  TapRecorder tap(total + 16);
  const bool hasTap = TapRecorder::unitHasTap(unit.get());
  if (hasTap) tap.attach(unit.get());
  Renderer renderer(unit, {channels, false, true, false}, 4096);
  renderer.prepare(&input);
  size_t done = 0, nextWrite = 0;
  while (done < total) {
    while (nextWrite < writes.size() && writes[nextWrite].first <= done) {
      Float32 f = writes[nextWrite++].second;
      AudioUnitSetProperty(unit.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &f, sizeof f);
    }
    size_t limit = nextWrite < writes.size() ? writes[nextWrite].first - done : total - done;
    UInt32 frames = static_cast<UInt32>(std::min<size_t>({pick(), limit, total - done}));
    if ((run.status = renderer.render(frames)) != noErr) return run;
    done += frames;
  }
  run.output = renderer.output();
  run.tap = tap.samples();
  if (hasTap) tap.detach(unit.get());
  return run;
}

}  // namespace

void runSlicing(Context& ctx, PhaseResult& r) {
  const int rounds = ctx.count(20);
  for (int round = 0; round < rounds; ++round) {
    const double rate = testRates()[static_cast<size_t>(round) % testRates().size()];
    const UInt32 channels = 1 + static_cast<UInt32>(round % 4);
    const size_t total = static_cast<size_t>(std::min(rate * 2.5, 400000.0));
    auto input = makeSignal(channels, total, ctx.options.seed + static_cast<uint64_t>(round));
    // Each write lands while the previous tone still sounds. (Between two tones with a silent
    // gap the tone's phase stops at the end of the pass in which the fade ended, so there the
    // phase of the next tone depends on where that pass ended: by design, not a slicing fault.)
    std::vector<std::pair<size_t, Float32>> writes;
    const size_t hold = static_cast<size_t>(rate * 0.7);
    std::uniform_int_distribution<size_t> first(0, total / 5), gap(1, hold);
    std::uniform_real_distribution<float> freq(20.f, 2000.f);
    for (size_t at = first(ctx.random); at < total && writes.size() < 8; at += gap(ctx.random))
      writes.emplace_back(at, freq(ctx.random));
    std::uniform_int_distribution<UInt32> slice(1, 4096);
    std::mt19937_64 sliceRandom(ctx.random());
    Run whole = render(ctx, input, rate, writes, [] { return 4096u; });
    Run sliced = render(ctx, input, rate, writes, [&] { return slice(sliceRandom); });
    std::string label = describeCase(rate, channels, 0, "random slices");
    if (whole.status != noErr || sliced.status != noErr) {
      r.fail(label + ": render failed");
      continue;
    }
    double worst = 0;
    size_t worstAt = 0;
    for (UInt32 c = 0; c < channels; ++c)
      for (size_t k = 0; k < total; ++k) {
        double d = std::fabs(double(whole.output[c][k]) - double(sliced.output[c][k]));
        if (d > worst) worst = d, worstAt = k;
      }
    std::string writeList;
    for (const auto& w : writes) writeList += " " + std::to_string(w.first);
    r.check(worst <= 1e-6, label + ": outputs differ by " + std::to_string(worst) + " at frame " +
                               std::to_string(worstAt) + " (tone writes at" + writeList + ")");
    r.check(whole.tap.size() == sliced.tap.size() &&
                firstBitDifference(whole.tap, sliced.tap, whole.tap.size()) < 0,
            label + ": tap blocks differ");
  }
}

}  // namespace kxv
