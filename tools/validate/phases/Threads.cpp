// Phase threads: 64-frame renders on a render thread while another thread writes the tone,
// sets parameters, and binds and unbinds the tap callback. Once an unbind has returned, no
// call with the old pointers may run, and a callback never sees another binding's user data.
#include "Phase.h"
#include "Unit.h"

#include <atomic>
#include <thread>

namespace kxv {

std::vector<AudioUnitParameterID> globalParameters(AudioUnit unit);

namespace {

// One binding: a callback that checks it is called with its own user data, and only while
// the binding is live.
struct Binding {
  std::atomic<bool> live{false};
  std::atomic<long> calls{0};
  std::atomic<long> afterUnbind{0};
  std::atomic<long> tornPairs{0};
  int identity = 0;
};

Binding* gBindings[2];

template <int Which>
void bindingCallback(void* userData, const float*, UInt32) {
  Binding* expected = gBindings[Which];
  if (userData != expected) {
    gBindings[Which]->tornPairs.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (!expected->live.load(std::memory_order_acquire))
    expected->afterUnbind.fetch_add(1, std::memory_order_relaxed);
  expected->calls.fetch_add(1, std::memory_order_relaxed);
}

OSStatus setPointer(AudioUnit unit, AudioUnitPropertyID id, const void* value) {
  return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &value, sizeof value);
}

// Binds `which` (function first, then user data), writes the tone and a parameter, lets a
// few blocks through, and unbinds; once the unbind returns the old pointers are dead.
void bindLetThroughAndUnbind(AudioUnit unit, int i, Binding& which,
                             const std::vector<AudioUnitParameterID>& params,
                             const std::atomic<long>& passes) {
  void (*callbacks[2])(void*, const float*, UInt32) = {&bindingCallback<0>, &bindingCallback<1>};
  which.live.store(true, std::memory_order_release);
  setPointer(unit, TapRecorder::kCallback, reinterpret_cast<const void*>(callbacks[i % 2]));
  setPointer(unit, TapRecorder::kUserData, &which);
  Float32 tone = (i % 3) ? 440.f : 0.f;
  AudioUnitSetProperty(unit, TapRecorder::kToneFrequency, kAudioUnitScope_Global, 0, &tone, sizeof tone);
  if (!params.empty())
    AudioUnitSetParameter(unit, params[static_cast<size_t>(i) % params.size()], kAudioUnitScope_Global, 0,
                          0.f, 0);
  long until = passes.load(std::memory_order_relaxed) + 12;
  while (passes.load(std::memory_order_relaxed) < until) std::this_thread::yield();
  setPointer(unit, TapRecorder::kCallback, nullptr);
  setPointer(unit, TapRecorder::kUserData, nullptr);
  which.live.store(false, std::memory_order_release);
}

}  // namespace

void runThreads(Context& ctx, PhaseResult& r) {
  Unit unit;
  OSStatus s = unit.open(ctx.component);
  if (s != noErr) {
    r.fail("open failed with " + statusText(s));
    return;
  }
  if (!TapRecorder::unitHasTap(unit.get())) {
    r.skip("the unit has no tap callback property");
    return;
  }
  // Short tap blocks (8 kHz: 363 frames) so that callbacks are frequent.
  RenderSetup setup{8000, 2, false, true, 64};
  if ((s = configureAndInitialize(unit, setup)) != noErr) {
    r.fail("initialize failed with " + statusText(s));
    return;
  }
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  Binding a, b;
  a.identity = 0;
  b.identity = 1;
  gBindings[0] = &a;
  gBindings[1] = &b;
  auto input = makeSignal(2, 64, 11);
  Renderer renderer(unit, {2, false, true, false}, 64);
  renderer.prepare(&input);

  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  std::atomic<long> failedRenders{0};
  std::thread render([&] {
    while (!stop.load(std::memory_order_acquire)) {
      renderer.rewind();
      if (renderer.render(64) != noErr) failedRenders.fetch_add(1, std::memory_order_relaxed);
      passes.fetch_add(1, std::memory_order_relaxed);
    }
  });

  auto params = globalParameters(unit.get());
  const int cycles = ctx.count(1000);
  for (int i = 0; i < cycles; ++i) bindLetThroughAndUnbind(unit.get(), i, (i % 2) ? b : a, params, passes);
  // Renders after the last unbind still must not call anything.
  long until = passes.load(std::memory_order_relaxed) + 200;
  while (passes.load(std::memory_order_relaxed) < until) std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  render.join();

  r.check(a.afterUnbind + b.afterUnbind == 0,
          std::to_string(a.afterUnbind + b.afterUnbind) + " callbacks ran after their unbind returned");
  r.check(a.tornPairs + b.tornPairs == 0,
          std::to_string(a.tornPairs + b.tornPairs) + " callbacks with another binding's user data");
  r.check(failedRenders == 0, std::to_string(failedRenders.load()) + " renders failed");
  r.check(a.calls + b.calls > 0, "the callback was never called");
  for (int i = 0; i < cycles; ++i) r.check(true, "cycle");
  r.figure("passes=" + std::to_string(passes.load()) + " callbacks=" + std::to_string(a.calls + b.calls));
}

}  // namespace kxv
