// Phase bad-buffers: renders a host gets wrong. Each is refused with a status (or, for null
// data pointers, served from the unit's own buffers), and nothing is written outside the
// buffers given.
#include "Phase.h"
#include "Unit.h"

#include <cstring>

namespace kxv {

namespace {

constexpr size_t kGuard = 256;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kFrames = 512;

// Sample memory with a guard of 256 floats on each side, all filled with 7.0. For 1024 floats that
// is 1536 in total, with the data at 256 and the rear guard from 1280. The test signal stays
// within ±0.9, so a stray write of it can't pass for the fill value.
struct Guarded {
  std::vector<float> memory;
  explicit Guarded(size_t floats) : memory(floats + 2 * kGuard, 7.0f) {}
  float* data() { return memory.data() + kGuard; }
  // The size must be the one given to the constructor, or the rear guard is looked for in the
  // wrong place.
  bool intact(size_t floats) const {
    for (size_t k = 0; k < kGuard; ++k)
      if (memory[k] != 7.0f || memory[kGuard + floats + k] != 7.0f) return false;
    return true;
  }
};

// Calls the unit directly, because Renderer would pass its own buffers in place of the list under
// test.
OSStatus renderWith(Unit& unit, AudioBufferList* list, UInt32 frames) {
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp ts{};
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  return AudioUnitRender(unit.get(), &flags, &ts, 0, frames, list);
}

// A fresh unit, initialized or with only its format set.
OSStatus openFresh(Unit& unit, AudioComponent component, bool initialize) {
  if (OSStatus s = unit.open(component); s != noErr) return s;
  RenderSetup setup{44100, kChannels, false, false, kFrames};
  if (initialize) return configureAndInitialize(unit, setup);
  return unit.setFormat(makeFormat(44100, kChannels, false));
}

// What a case renders into: two guarded channel buffers and the buffer list over them.
struct Target {
  alignas(AudioBufferList) unsigned char storage[KXAudioBufferListSize(kChannels)];
  AudioBufferList* list = reinterpret_cast<AudioBufferList*>(storage);
  Guarded left{kFrames * 2}, right{kFrames * 2};

  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  void wellFormed(UInt32 frames) {
    list->mNumberBuffers = kChannels;
    list->mBuffers[0] = {1, frames * 4, left.data()};
    list->mBuffers[1] = {1, frames * 4, right.data()};
  }
  void refill() {
    std::fill(left.memory.begin(), left.memory.end(), 7.0f);
    std::fill(right.memory.begin(), right.memory.end(), 7.0f);
  }
  bool intact() const { return left.intact(kFrames * 2) && right.intact(kFrames * 2); }
};

struct Case {
  const char* name;
  bool initialize;
  std::function<void(Unit&)> before;
  std::function<void()> shape;
  UInt32 frames;
  bool mayRender;  // a status of 0 is also right (the unit serves the case itself)
};

// The renders a host gets wrong, each shaping `t`'s buffer list before the render.
std::vector<Case> badBufferCases(Target& t) {
  return {
      {"frames above the maximum", true, nullptr, [&t] { t.wellFormed(kFrames * 2); }, kFrames * 2, false},
      {"null data pointers", true, nullptr,
       [&t] {
         t.wellFormed(kFrames);
         t.list->mBuffers[0].mData = nullptr;
         t.list->mBuffers[1].mData = nullptr;
       },
       kFrames, true},
      {"too few buffers", true, nullptr,
       [&t] {
         t.wellFormed(kFrames);
         t.list->mNumberBuffers = 1;
       },
       kFrames, false},
      {"no buffers", true, nullptr,
       [&t] {
         t.wellFormed(kFrames);
         t.list->mNumberBuffers = 0;
       },
       kFrames, false},
      {"byte size too small", true, nullptr,
       [&t] {
         t.wellFormed(kFrames);
         t.list->mBuffers[1].mDataByteSize = kFrames * 2;
       },
       kFrames, false},
      {"byte size too large", true, nullptr,
       [&t] {
         t.wellFormed(kFrames);
         t.list->mBuffers[0].mDataByteSize = kFrames * 8;
       },
       kFrames, true},
      {"render before Initialize", false, nullptr, [&t] { t.wellFormed(kFrames); }, kFrames, false},
      {"render after Uninitialize", true, [](Unit& u) { AudioUnitUninitialize(u.get()); },
       [&t] { t.wellFormed(kFrames); }, kFrames, false},
  };
}

}  // namespace

void runBadBuffers(Context& ctx, PhaseResult& r) {
  auto input = makeSignal(kChannels, 1 << 16, 3);
  Target target;
  for (const auto& c : badBufferCases(target)) {
    Unit unit;
    // Each case must be refused for its own fault, not because the unit could not be set up.
    if (OSStatus setup = openFresh(unit, ctx.component, c.initialize); setup != noErr) {
      r.fail(std::string(c.name) + ": setting up the unit failed with " + statusText(setup));
      continue;
    }
    Renderer feeder(unit, {kChannels, false, false, false}, kFrames);
    feeder.prepare(&input);
    if (c.before) c.before(unit);
    target.refill();
    c.shape();
    OSStatus s = renderWith(unit, target.list, c.frames);
    r.check(c.mayRender || s != noErr, std::string(c.name) + ": rendered with status 0");
    r.check(target.intact(), std::string(c.name) + ": wrote outside the buffers");
    r.figure(std::string(c.name) + "=" + statusText(s));
  }
  // A null buffer list.
  Unit unit;
  if (OSStatus setup = openFresh(unit, ctx.component, true); setup != noErr) {
    r.fail("null buffer list: setting up the unit failed with " + statusText(setup));
    return;
  }
  r.check(renderWith(unit, nullptr, kFrames) != noErr, "null buffer list: rendered with status 0");
}

}  // namespace kxv
