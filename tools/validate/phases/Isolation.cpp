// Phase isolation: eight units rendered at once on eight threads, each with its own input and
// rate. Each unit's output and tap carry its own input only.
#include "Expect.h"
#include "Phase.h"
#include "Unit.h"

#include <thread>

namespace kxv {

void runIsolation(Context& ctx, PhaseResult& r) {
  constexpr int kUnits = 8;
  // Members are destroyed in reverse order, so the renderer goes before the input and the unit it
  // points to.
  struct Lane {
    Unit unit;
    std::vector<std::vector<float>> input;
    std::unique_ptr<TapRecorder> tap;
    std::unique_ptr<Renderer> renderer;
    double rate = 0;
    OSStatus status = noErr;
    bool hasTap = false;
  };
  // Sized once and never grown, since each renderer keeps the addresses of its lane's unit and
  // input.
  std::vector<Lane> lanes(kUnits);
  // 26460 frames: 51 full slices of 512 and a last one of 348.
  const size_t frames = 3 * 4410 * 2;
  for (int i = 0; i < kUnits; ++i) {
    Lane& lane = lanes[static_cast<size_t>(i)];
    lane.unit.open(ctx.component);
    // Neighbours differ in rate, channel count and seed, so data leaking between them would show.
    lane.rate = (i % 2) ? 44100 : 96000;
    const UInt32 channels = 1 + static_cast<UInt32>(i % 3);
    RenderSetup setup{lane.rate, channels, false, true, 512};
    // A setup failure is kept in status, so the thread renders nothing and the check after the
    // join reports it.
    lane.status = configureAndInitialize(lane.unit, setup);
    AudioUnitReset(lane.unit.get(), kAudioUnitScope_Global, 0);
    lane.input = makeSignal(channels, frames, 1000 + static_cast<uint64_t>(i));
    lane.tap = std::make_unique<TapRecorder>(frames + 16);
    lane.hasTap = TapRecorder::unitHasTap(lane.unit.get());
    if (lane.hasTap) lane.tap->attach(lane.unit.get());
    lane.renderer =
        std::make_unique<Renderer>(lane.unit, Renderer::Config{channels, false, true, false}, 512);
    lane.renderer->prepare(&lane.input);
  }
  std::vector<std::thread> threads;
  for (auto& lane : lanes) {
    threads.emplace_back([&lane] {
      for (size_t done = 0; done < frames && lane.status == noErr; done += 512)
        lane.status = lane.renderer->render(static_cast<UInt32>(std::min<size_t>(512, frames - done)));
    });
  }
  // The results are read only after every thread has finished, so they need no locking.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kUnits; ++i) {
    Lane& lane = lanes[static_cast<size_t>(i)];
    std::string label = "unit " + std::to_string(i);
    r.check(lane.status == noErr, label + ": render failed");
    for (size_t c = 0; c < lane.input.size(); ++c)
      r.check(firstBitDifference(lane.renderer->output()[c], lane.input[c], frames) < 0,
              label + ": output is not its own input");
    if (!lane.hasTap) continue;
    auto samples = lane.tap->samples();
    const size_t block = tapLength(lane.rate);
    // Only whole blocks are expected: a block length of 9600 would give 2 of them, 19200 samples
    // out of 26460 frames.
    r.check(samples.size() == frames / block * block, label + ": wrong number of tap samples");
    r.check(firstBitDifference(samples, offlineTap(lane.input, false, samples.size()), samples.size()) < 0,
            label + ": the tap carries another input");
    // Detached while the recorder still exists, because the lane destroys it before the unit.
    lane.tap->detach(lane.unit.get());
  }
}

}  // namespace kxv
