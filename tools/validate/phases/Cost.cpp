// Phase cost: instructions per render pass (from the CPU's counter when the kernel offers it,
// else nanoseconds), for pass-through, tone and a pass that completes a tap block.
#include "Phase.h"
#include "Unit.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kxv {

namespace {

// Owns a perf event descriptor, which stays negative if the kernel refuses it. start() and stop()
// are for use only when available() is true.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    // Counting waits for start(), and kernel and hypervisor instructions are left out, so the
    // figure covers user-space code only.
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Called by number, since glibc has no wrapper. Process 0 and CPU -1 mean the calling thread
    // on whichever CPU it runs, so work on other threads is not counted.
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool available() const { return fd_ >= 0; }
  void start() {
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  long long stop() {
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long count = 0;
    if (read(fd_, &count, sizeof count) != sizeof count) return -1;
    return count;
  }

 private:
  int fd_ = -1;
};

constexpr int kPasses = 400;
constexpr int kWarmUpPasses = 20;
constexpr UInt32 kFrames = 512;

// One render and what it cost, in instructions when the counter is there, else nanoseconds.
long long costOfRender(InstructionCounter& counter, Renderer& renderer, OSStatus& status) {
  if (counter.available()) {
    counter.start();
    status = renderer.render(kFrames);
    return counter.stop();
  }
  auto t0 = std::chrono::steady_clock::now();
  status = renderer.render(kFrames);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
}

struct PassCosts {
  long long plain = 0, withBlock = 0;
  int plainPasses = 0, blockPasses = 0, failedPasses = 0;
};

// Renders the passes of one case, the costs of those that complete a tap block kept apart
// from the rest; a tone case writes the tone's frequency again every 50 passes.
PassCosts measurePasses(Unit& unit, Renderer& renderer, InstructionCounter& counter, bool tone) {
  TapRecorder tap(1 << 16);
  const bool hasTap = TapRecorder::unitHasTap(unit.get());
  if (hasTap) tap.attach(unit.get());
  PassCosts costs;
  for (int i = 0; i < kPasses; ++i) {
    if (tone && i % 50 == 0) {
      Float32 f = 440.f;
      AudioUnitSetProperty(unit.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &f, sizeof f);
    }
    const size_t blocksBefore = tap.blockLengths().size();
    renderer.rewind();
    OSStatus status = noErr;
    const long long cost = costOfRender(counter, renderer, status);
    if (status != noErr) ++costs.failedPasses;
    if (tap.dropped()) tap.clear();
    if (i < kWarmUpPasses) continue;
    if (hasTap && tap.blockLengths().size() != blocksBefore) {
      costs.withBlock += cost;
      ++costs.blockPasses;
    } else {
      costs.plain += cost;
      ++costs.plainPasses;
    }
  }
  if (hasTap) tap.detach(unit.get());
  return costs;
}

}  // namespace

void runCost(Context& ctx, PhaseResult& r) {
  InstructionCounter counter;
  const char* unitName = counter.available() ? "instructions" : "ns";
  struct Case {
    const char* name;
    bool tone;
  };
  for (const Case& c : {Case{"pass-through", false}, Case{"tone", true}}) {
    Unit unit;
    unit.open(ctx.component);
    RenderSetup setup{44100, 2, false, true, kFrames};
    // The cost of a render that fails is no figure of the unit's: such a case fails.
    if (OSStatus s = configureAndInitialize(unit, setup); s != noErr) {
      r.fail(std::string(c.name) + ": initialize failed with " + statusText(s));
      continue;
    }
    AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
    auto input = makeSignal(2, kFrames, 2);
    Renderer renderer(unit, {2, false, true, false}, kFrames);
    renderer.prepare(&input);
    const PassCosts costs = measurePasses(unit, renderer, counter, c.tone);
    r.check(costs.failedPasses == 0, std::string(c.name) + ": " + std::to_string(costs.failedPasses) +
                                         " of " + std::to_string(kPasses) + " renders failed");
    r.figure(std::string(c.name) + "=" +
             std::to_string(costs.plainPasses ? costs.plain / costs.plainPasses : 0) + " " + unitName +
             "/pass(512 fr, 2 ch)");
    if (costs.blockPasses)
      r.figure(std::string(c.name) + "+block end=" + std::to_string(costs.withBlock / costs.blockPasses) +
               " " + unitName);
  }
}

}  // namespace kxv
