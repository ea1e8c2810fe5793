// Phase render-grid: rates × channels × frame counts × buffer handling. Without a tone the
// output must equal the input bit for bit, and the tap (when the unit has one) must carry the
// exact mono average in blocks of rate/22 frames with no gap and no overlap.
#include "Expect.h"
#include "Phase.h"
#include "Unit.h"

#include <algorithm>

namespace kxv {

namespace {

enum class Buffers { InPlace, Separate, Shared };

const char* name(Buffers b) {
  switch (b) {
    case Buffers::InPlace:
      return "in place";
    case Buffers::Separate:
      return "separate buffers";
    case Buffers::Shared:
      return "one buffer for all channels";
  }
  return "";
}

// Every channel of the output equals its input bit for bit; a failure names the first frame.
bool outputMatchesInput(PhaseResult& r, const std::string& label, Renderer& renderer,
                        const std::vector<std::vector<float>>& input, UInt32 channels, Buffers buffers,
                        size_t total) {
  bool ok = true;
  for (UInt32 c = 0; c < channels && ok; ++c) {
    const auto& expected = input[buffers == Buffers::Shared ? 0 : c];
    long at = firstBitDifference(renderer.output()[c], expected, total);
    if (at >= 0) {
      r.fail(label + ": channel " + std::to_string(c) + " differs from its input at frame " +
             std::to_string(at));
      ok = false;
    }
  }
  return ok;
}

// Tap: every full block, in order, equal to the offline average.
bool tapMatchesAverage(PhaseResult& r, const std::string& label, TapRecorder& tap,
                       const std::vector<std::vector<float>>& input, Buffers buffers, UInt32 block,
                       size_t total) {
  auto lengths = tap.blockLengths();
  const size_t fullBlocks = block ? total / block : 0;
  bool lengthsOk = lengths.size() == fullBlocks &&
                   std::all_of(lengths.begin(), lengths.end(), [&](UInt32 l) { return l == block; });
  r.check(lengthsOk, label + ": " + std::to_string(lengths.size()) + " tap blocks (want " +
                         std::to_string(fullBlocks) + " of " + std::to_string(block) + " frames)");
  auto expected = offlineTap(input, buffers == Buffers::Shared, fullBlocks * block);
  long at = firstBitDifference(tap.samples(), expected, fullBlocks * block);
  r.check(at < 0, label + ": tap differs from the mono average at frame " + std::to_string(at));
  return lengthsOk && at < 0;
}

}  // namespace

// Renders `total` frames in slices of `slice` (0-frame slices are rendered a few times and
// then the rest in 512s) and checks output and tap. Returns false on the first failure.
bool renderAndCompare(Context& ctx, PhaseResult& r, double rate, UInt32 channels, bool interleaved,
                      Buffers buffers, UInt32 slice, UInt32 maximum) {
  const std::string label =
      describeCase(rate, channels, slice, name(buffers)) + (interleaved ? ", interleaved" : "");
  Unit unit;
  unit.open(ctx.component);
  RenderSetup setup{rate, channels, interleaved, buffers == Buffers::InPlace, maximum};
  OSStatus s = configureAndInitialize(unit, setup);
  if (s != noErr) {
    r.fail(label + ": initialize failed with " + statusText(s));
    return false;
  }
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  const UInt32 block = tapLength(rate);
  const size_t total = std::min<size_t>(std::max<size_t>(block * 2 + block / 2, 3 * 4096), 1 << 20);
  auto input = makeSignal(channels, total, static_cast<uint64_t>(rate) * 31 + channels);
  const bool hasTap = TapRecorder::unitHasTap(unit.get());
  TapRecorder tap(total + 16);
  if (hasTap) tap.attach(unit.get());
  Renderer renderer(unit, {channels, interleaved, buffers == Buffers::InPlace, buffers == Buffers::Shared},
                    maximum);
  renderer.prepare(&input);
  size_t done = 0;
  int zeroSlices = 0;
  while (done < total) {
    UInt32 frames = slice;
    if (slice == 0) {
      if (zeroSlices++ >= 3) frames = 512;
    }
    frames = static_cast<UInt32>(std::min<size_t>(frames, total - done));
    s = renderer.render(frames);
    if (s != noErr) {
      r.fail(label + ": render failed with " + statusText(s));
      return false;
    }
    done += frames;
  }
  // A wrong output has already failed with its frame: it counts as one failure, not two.
  bool ok = outputMatchesInput(r, label, renderer, input, channels, buffers, total);
  if (ok) r.check(true, label);
  if (!hasTap || !ok) return ok;
  const bool tapOk = tapMatchesAverage(r, label, tap, input, buffers, block, total);
  tap.detach(unit.get());
  return ok && tapOk;
}

void runRenderGrid(Context& ctx, PhaseResult& r) {
  std::vector<double> rates = testRates();
  std::vector<UInt32> channelCounts = {1, 2, 3, 4, 5, 6, 7, 8};
  const UInt32 maximum = 4096;
  std::vector<UInt32> frames = testFrameCounts(ctx, maximum);
  if (ctx.quick()) {
    rates = {8000, 44100, 96000, 1234.5678};
    channelCounts = {1, 2, 8};
    frames = {0, 1, 137, tapLength(44100) + 1, maximum};
  }
  long cases = 0;
  for (double rate : rates)
    for (UInt32 channels : channelCounts)
      for (UInt32 slice : frames)
        for (Buffers b : {Buffers::InPlace, Buffers::Separate, Buffers::Shared}) {
          if (b == Buffers::Shared && channels < 2) continue;
          for (bool interleaved : {false, true}) {
            if (b == Buffers::Shared && interleaved) continue;  // one interleaved buffer is already shared
            if (interleaved && channels == 1) continue;
            // Frames of 1 at very high rates take long; a shorter table there says as much.
            if (slice == 1 && rate > 96000 && !ctx.soak()) continue;
            renderAndCompare(ctx, r, rate, channels, interleaved, b, slice, maximum);
            ++cases;
          }
        }
  r.figure("renders=" + std::to_string(cases));
}

}  // namespace kxv
