// Phase poison: NaN, infinities, denormals, a full-scale square and DC go through unchanged,
// and clean input afterwards comes out clean: nothing latched.
#include "Expect.h"
#include "Phase.h"
#include "Unit.h"

#include <cmath>
#include <limits>

namespace kxv {

// Renders 12288 frames of one poison followed by 12288 frames of ordinary signal and expects the
// output to match the input bit for bit throughout. Each poison and channel count gets a newly
// opened unit, so a value latched in one case cannot affect the next. If the unit has a tap, its
// recording is also checked for finite values after the poison and against an average computed
// offline from the same input.
void runPoison(Context& ctx, PhaseResult& r) {
  struct Poison {
    const char* name;
    float (*sample)(size_t k);
  };
  // 1e-40 lies below the smallest normal float, about 1.2e-38, so flushing denormals to zero would
  // show up as a difference. The square holds each level for 50 frames: frames 0 to 49 are -1, 50
  // to 99 are +1.
  const Poison poisons[] = {
      {"NaN", [](size_t) { return std::numeric_limits<float>::quiet_NaN(); }},
      {"+Inf", [](size_t) { return std::numeric_limits<float>::infinity(); }},
      {"-Inf", [](size_t) { return -std::numeric_limits<float>::infinity(); }},
      {"1e-40", [](size_t) { return 1e-40f; }},
      {"square", [](size_t k) { return (k / 50) % 2 ? 1.0f : -1.0f; }},
      {"DC", [](size_t) { return 0.75f; }},
  };
  for (UInt32 channels : {1u, 2u}) {
    for (const auto& p : poisons) {
      Unit unit;
      unit.open(ctx.component);
      RenderSetup setup{44100, channels, false, true, 4096};
      configureAndInitialize(unit, setup);
      AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
      const size_t poisonFrames = 3 * 4096, cleanFrames = 3 * 4096;
      auto input = makeSignal(channels, poisonFrames + cleanFrames, 5);
      // Only the first half is overwritten, with the same poison in every channel; the generated
      // signal remains after it.
      for (auto& ch : input)
        for (size_t k = 0; k < poisonFrames; ++k) ch[k] = p.sample(k);
      TapRecorder tap(poisonFrames + cleanFrames);
      bool hasTap = TapRecorder::unitHasTap(unit.get());
      if (hasTap) tap.attach(unit.get());
      Renderer renderer(unit, {channels, false, true, false}, 4096);
      renderer.prepare(&input);
      OSStatus s = noErr;
      // The 24576 frames divide into 24 calls of 1024, so the change to clean input falls exactly
      // between the 12th and 13th call. The loop ends at the first error.
      for (size_t done = 0; done < input[0].size() && s == noErr; done += 1024) s = renderer.render(1024);
      std::string label = std::string(p.name) + ", " + std::to_string(channels) + " ch";
      r.check(s == noErr, label + ": render failed with " + statusText(s));
      for (UInt32 c = 0; c < channels; ++c) {
        // The comparison has to be on bits, since a NaN that passed through intact would still
        // fail an equality test.
        long at = firstBitDifference(renderer.output()[c], input[c], input[c].size());
        r.check(at < 0, label + ": output differs from input at frame " + std::to_string(at));
      }
      if (hasTap) {
        auto samples = tap.samples();
        const size_t block = tapLength(44100);
        // Blocks that start after the poison ended must be finite and exact.
        size_t firstClean = (poisonFrames + block - 1) / block * block;
        auto expected = offlineTap(input, false, samples.size());
        bool clean = true;
        for (size_t k = firstClean; k < samples.size(); ++k) clean = clean && std::isfinite(samples[k]);
        r.check(clean, label + ": the tap is not finite after the poison ended");
        // Covers the blocks recorded during the poison as well, so those must match the offline
        // average too.
        r.check(firstBitDifference(samples, expected, samples.size()) < 0,
                label + ": tap differs from the average");
        tap.detach(unit.get());
      }
    }
  }
}

}  // namespace kxv
