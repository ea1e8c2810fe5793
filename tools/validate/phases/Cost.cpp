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

class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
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
    RenderSetup setup{44100, 2, false, true, 512};
    // The cost of a render that fails is no figure of the unit's: such a case fails.
    if (OSStatus s = configureAndInitialize(unit, setup); s != noErr) {
      r.fail(std::string(c.name) + ": initialize failed with " + statusText(s));
      continue;
    }
    AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
    auto input = makeSignal(2, 512, 2);
    Renderer renderer(unit, {2, false, true, false}, 512);
    renderer.prepare(&input);
    TapRecorder tap(1 << 16);
    bool hasTap = TapRecorder::unitHasTap(unit.get());
    if (hasTap) tap.attach(unit.get());
    long long plain = 0, withBlock = 0;
    int plainPasses = 0, blockPasses = 0, failedPasses = 0;
    OSStatus status = noErr;
    for (int i = 0; i < 400; ++i) {
      if (c.tone && i % 50 == 0) {
        Float32 f = 440.f;
        AudioUnitSetProperty(unit.get(), TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &f,
                             sizeof f);
      }
      size_t blocksBefore = tap.blockLengths().size();
      renderer.rewind();
      long long cost = 0;
      if (counter.available()) {
        counter.start();
        status = renderer.render(512);
        cost = counter.stop();
      } else {
        auto t0 = std::chrono::steady_clock::now();
        status = renderer.render(512);
        cost = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                   .count();
      }
      if (status != noErr) ++failedPasses;
      if (tap.dropped()) tap.clear();
      if (i < 20) continue;  // warm-up
      if (hasTap && tap.blockLengths().size() != blocksBefore) {
        withBlock += cost;
        ++blockPasses;
      } else {
        plain += cost;
        ++plainPasses;
      }
    }
    if (hasTap) tap.detach(unit.get());
    r.check(failedPasses == 0,
            std::string(c.name) + ": " + std::to_string(failedPasses) + " of 400 renders failed");
    r.figure(std::string(c.name) + "=" + std::to_string(plainPasses ? plain / plainPasses : 0) + " " +
             unitName + "/pass(512 fr, 2 ch)");
    if (blockPasses)
      r.figure(std::string(c.name) + "+block end=" + std::to_string(withBlock / blockPasses) + " " +
               unitName);
  }
}

}  // namespace kxv
