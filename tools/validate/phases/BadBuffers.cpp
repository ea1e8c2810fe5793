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

}  // namespace

void runBadBuffers(Context& ctx, PhaseResult& r) {
  auto input = makeSignal(kChannels, 1 << 16, 3);
  auto fresh = [&](Unit& unit, bool initialize) {
    unit.open(ctx.component);
    RenderSetup setup{44100, kChannels, false, false, kFrames};
    if (initialize) return configureAndInitialize(unit, setup);
    return unit.setFormat(makeFormat(44100, kChannels, false));
  };
  unsigned char storage[KXAudioBufferListSize(kChannels)];
  auto* list = reinterpret_cast<AudioBufferList*>(storage);
  // Twice the maximum slice, so the case with 1024 frames has real memory behind it.
  Guarded left(kFrames * 2), right(kFrames * 2);
  auto wellFormed = [&](UInt32 frames) {
    // Every shape starts from this, which undoes what the previous case or render changed in the
    // list.
    list->mNumberBuffers = kChannels;
    list->mBuffers[0] = {1, frames * 4, left.data()};
    list->mBuffers[1] = {1, frames * 4, right.data()};
  };
  struct Case {
    const char* name;
    bool initialize;
    std::function<void(Unit&)> before;
    std::function<void()> shape;
    UInt32 frames;
    bool mayRender;  // a status of 0 is also right (the unit serves the case itself)
  };
  const Case cases[] = {
      {"frames above the maximum", true, nullptr, [&] { wellFormed(kFrames * 2); }, kFrames * 2, false},
      {"null data pointers", true, nullptr,
       [&] {
         wellFormed(kFrames);
         list->mBuffers[0].mData = nullptr;
         list->mBuffers[1].mData = nullptr;
       },
       kFrames, true},
      {"too few buffers", true, nullptr,
       [&] {
         wellFormed(kFrames);
         list->mNumberBuffers = 1;
       },
       kFrames, false},
      {"no buffers", true, nullptr,
       [&] {
         wellFormed(kFrames);
         list->mNumberBuffers = 0;
       },
       kFrames, false},
      {"byte size too small", true, nullptr,
       [&] {
         wellFormed(kFrames);
         // 1024 bytes hold 256 of the 512 frames asked for.
         list->mBuffers[1].mDataByteSize = kFrames * 2;
       },
       kFrames, false},
      {"byte size too large", true, nullptr,
       [&] {
         wellFormed(kFrames);
         // Claims 4096 bytes where 512 frames need 2048; the memory really is that large, so
         // filling it all would still be within bounds.
         list->mBuffers[0].mDataByteSize = kFrames * 8;
       },
       kFrames, true},
      {"render before Initialize", false, nullptr, [&] { wellFormed(kFrames); }, kFrames, false},
      {"render after Uninitialize", true, [](Unit& u) { AudioUnitUninitialize(u.get()); },
       [&] { wellFormed(kFrames); }, kFrames, false},
  };
  for (const auto& c : cases) {
    // A new unit per case, so that one bad render can't affect the next.
    Unit unit;
    fresh(unit, c.initialize);
    Renderer feeder(unit, {kChannels, false, false, false}, kFrames);
    // The input callback is installed so that a missing input is not what makes the unit refuse.
    feeder.prepare(&input);
    if (c.before) c.before(unit);
    std::fill(left.memory.begin(), left.memory.end(), 7.0f);
    std::fill(right.memory.begin(), right.memory.end(), 7.0f);
    c.shape();
    OSStatus s = renderWith(unit, list, c.frames);
    r.check(c.mayRender || s != noErr, std::string(c.name) + ": rendered with status 0");
    // mayRender waives only the status; the guards must be intact in every case.
    r.check(left.intact(kFrames * 2) && right.intact(kFrames * 2),
            std::string(c.name) + ": wrote outside the buffers");
    r.figure(std::string(c.name) + "=" + statusText(s));
  }
  // A null buffer list.
  Unit unit;
  fresh(unit, true);
  r.check(renderWith(unit, nullptr, kFrames) != noErr, "null buffer list: rendered with status 0");
}

}  // namespace kxv
