// Phase realtime: the render path allocates nothing, takes no lock and never sleeps in steady
// state, at a fixed and at a changing frame count, with and without a tone and a tap.
#include "Interposer.h"
#include "Phase.h"
#include "Unit.h"

#include <thread>

namespace kxv {

namespace {

void add(RealtimeViolations& total, const RealtimeViolations& part) {
  total.allocations += part.allocations;
  total.locks += part.locks;
  total.sleeps += part.sleeps;
}

// [render thread] Warms up, then renders `passes` times inside a real-time section; the tone
// is written half-way, outside the section (the write is not part of the render path).
// Renders that fail are counted in `failed`: a pass that did no work proves nothing.
RealtimeViolations renderWatched(Context& ctx, Unit& unit, Renderer& renderer, TapRecorder& tap, bool hasTap,
                                 bool changing, int passes, long& failed) {
  std::mt19937_64 random(ctx.options.seed);
  std::uniform_int_distribution<UInt32> frames(1, 4096);
  RealtimeViolations seen;
  // Warm-up: the first passes after a reset may set up what they need.
  for (int i = 0; i < 8; ++i) {
    renderer.rewind();
    renderer.render(changing ? 4096 - i : 512);
  }
  beginRealtimeSection();
  for (int i = 0; i < passes; ++i) {
    if (i == passes / 2) {
      Float32 tone = 440.f;
      RealtimeViolations before = endRealtimeSection();
      AudioUnitSetProperty(unit.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &tone,
                           sizeof tone);
      beginRealtimeSection();
      add(seen, before);
    }
    renderer.rewind();
    if (renderer.render(changing ? frames(random) : 512) != noErr) ++failed;
    if (hasTap && tap.dropped()) tap.clear();
  }
  add(seen, endRealtimeSection());
  return seen;
}

// One layout and frame schedule, rendered on a thread of its own.
void checkRealtimeCase(Context& ctx, PhaseResult& r, UInt32 channels, bool changing, int passes) {
  Unit unit;
  unit.open(ctx.component);
  std::string label = std::to_string(channels) + " ch, " + (changing ? "changing" : "fixed") + " frame count";
  RenderSetup setup{48000, channels, false, true, 4096};
  if (OSStatus s = configureAndInitialize(unit, setup); s != noErr) {
    r.fail(label + ": initialize failed with " + statusText(s));
    return;
  }
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  auto input = makeSignal(channels, 4096, 1);
  TapRecorder tap(1 << 20);
  bool hasTap = TapRecorder::unitHasTap(unit.get());
  if (hasTap) tap.attach(unit.get());
  Renderer renderer(unit, {channels, false, true, false}, 4096);
  renderer.prepare(&input);
  RealtimeViolations seen;
  long failed = 0;
  std::thread render(
      [&] { seen = renderWatched(ctx, unit, renderer, tap, hasTap, changing, passes, failed); });
  render.join();
  if (hasTap) tap.detach(unit.get());
  r.check(failed == 0,
          label + ": " + std::to_string(failed) + " of " + std::to_string(passes) + " renders failed");
  r.check(seen.total() == 0, label + ": " + std::to_string(seen.allocations) + " allocations, " +
                                 std::to_string(seen.locks) + " locks, " + std::to_string(seen.sleeps) +
                                 " sleeps in " + std::to_string(passes) + " passes");
}

}  // namespace

void runRealtime(Context& ctx, PhaseResult& r) {
#ifdef KANTORIX_REALTIME_SANITIZER
  // RealtimeSanitizer watches every function marked nonblocking (AudioUnitRender and the
  // render path under it) and stops the program at the first allocation, lock or sleep:
  // running the passes is the check.
  const bool counting = false;
#else
  if (!interposerAvailable()) {
    r.skip("sanitizer build: the allocation counter is replaced by the sanitizer's");
    return;
  }
  const bool counting = true;
#endif
  const int passes = ctx.count(10000);
  for (bool changing : {false, true})
    for (UInt32 channels : {1u, 2u, 8u}) checkRealtimeCase(ctx, r, channels, changing, passes);
  r.figure("passes per case=" + std::to_string(passes));
  if (!counting) r.figure("checked by RealtimeSanitizer");
}

}  // namespace kxv
