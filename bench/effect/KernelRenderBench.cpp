// Render cost of the effect's kernels per pass, against the two floors it is judged by: a
// memcpy of the same bytes (pass-through) and a bare loop calling sin once per sample (the
// tone). Passes of 512 frames at 44.1 kHz; the unit's kernels are driven the way the base's
// render path drives them, with a tap callback set so that blocks are handed over.
//
// Every benchmark handles the same frames and bytes per iteration for a channel count, so
// the ratios are quotients of the times per iteration: BM_PassThrough / BM_Memcpy and
// BM_Tone / BM_SinLoop for the same channel count (see bench_ratios.py).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <AudioUnit/AudioUnit.h>

#include "KantorixUnit.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr Float64 kSampleRate = 44100.0;

// Sample buffers that start on a page. glibc's memcpy copies more than about 2 KB with
// `rep movsb`, which some processors (AMD Zen 3) run about 30 times slower when the
// destination starts just past the source modulo 4 KB, as two heap blocks allocated one
// after the other do. On pages, the memcpy baseline is the fast copy it stands for.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(size_t n) {
    const size_t bytes = (n * sizeof(T) + 4095) / 4096 * 4096;
    void* p = std::aligned_alloc(4096, bytes > 0 ? bytes : 4096);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  bool operator==(const PageAllocator&) const { return true; }
};
using Samples = std::vector<Float32, PageAllocator<Float32>>;

void TapSink(void* inUserData, const float* inSamples, uint32_t inFrames) {
  benchmark::DoNotOptimize(inSamples[inFrames - 1]);
  ++*static_cast<UInt64*>(inUserData);
}

AudioStreamBasicDescription Format(UInt32 inChannels, bool inInterleaved) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = kSampleRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags =
      kAudioFormatFlagsNativeFloatPacked | (inInterleaved ? 0U : UInt32(kAudioFormatFlagIsNonInterleaved));
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = inChannels;
  f.mBitsPerChannel = 32;
  f.mBytesPerFrame = f.mBytesPerPacket = inInterleaved ? 4 * inChannels : 4;
  return f;
}

// A unit with its kernels and buffers for one layout.
struct KernelPass {
  std::unique_ptr<KantorixUnit> unit;
  std::vector<std::unique_ptr<KantorixUnit::TunerKernel>> kernels;
  Samples in, out;
  std::vector<const Float32*> sources;
  std::vector<Float32*> destinations;
  UInt32 stride;
  UInt64 blocks = 0;

  KernelPass(UInt32 channels, bool interleaved, bool inPlace = false)
      : unit(std::make_unique<KantorixUnit>(nullptr)) {
    unit->PostConstructor();
    const AudioStreamBasicDescription f = Format(channels, interleaved);
    unit->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    unit->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f);
    unit->DoInitialize();
    in.resize(size_t(channels) * kFrames);
    out.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.1f * std::sin(Float32(i) * 0.01f);
    stride = interleaved ? channels : 1;
    for (UInt32 c = 0; c < channels; ++c) {
      kernels.push_back(std::make_unique<KantorixUnit::TunerKernel>(unit.get()));
      kernels.back()->SetChannelNum(c);
      kernels.back()->Reset();
      sources.push_back(interleaved ? in.data() + c : in.data() + size_t(c) * kFrames);
      Float32* base = inPlace ? in.data() : out.data();
      destinations.push_back(interleaved ? base + c : base + size_t(c) * kFrames);
    }
    TapCallback callback = &TapSink;
    void* userData = &blocks;
    unit->DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &callback,
                              sizeof callback);
    unit->DispatchSetProperty(kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &userData,
                              sizeof userData);
  }
  ~KernelPass() {
    kernels.clear();
    unit->DoCleanup();
    unit->PreDestructor();
  }
  void SetTone(Float32 frequency) {
    unit->DispatchSetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                              sizeof frequency);
  }
  void Run() {
    bool silence = false;
    for (UInt32 c = 0; c < kernels.size(); ++c) {
      kernels[c]->Process(sources[c], destinations[c], kFrames, stride, silence);
    }
  }
};

void BM_Memcpy(benchmark::State& state) {
  const UInt32 channels = UInt32(state.range(0));
  Samples in(size_t(channels) * kFrames, 0.25f), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size() * sizeof(Float32));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SinLoop(benchmark::State& state) {
  const UInt32 channels = UInt32(state.range(0));
  std::vector<Float32> out(size_t(channels) * kFrames);
  const Float64 delta = (440.0 * 6.283185307179586) / kSampleRate;
  Float64 phase = 0.0;
  for (auto _ : state) {
    for (Float32& v : out) {
      v = Float32(std::sin(phase) * 0.5);
      phase += delta;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PassThrough(benchmark::State& state) {
  KernelPass pass(UInt32(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    pass.Run();
    benchmark::DoNotOptimize(pass.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The unit is made for in-place processing: a host that lets it choose its output buffers
// gets this.
void BM_PassThroughInPlace(benchmark::State& state) {
  KernelPass pass(UInt32(state.range(0)), state.range(1) != 0, true);
  for (auto _ : state) {
    pass.Run();
    benchmark::DoNotOptimize(pass.in.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Tone(benchmark::State& state) {
  KernelPass pass(UInt32(state.range(0)), state.range(1) != 0);
  UInt32 sinceWrite = 0;
  pass.SetTone(440.0f);
  for (auto _ : state) {
    // Rewritten well inside the 0.7 s hold, so every measured pass plays at full level.
    if (++sinceWrite == 32) {
      pass.SetTone(440.0f);
      sinceWrite = 0;
    }
    pass.Run();
    benchmark::DoNotOptimize(pass.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The whole render call as a host makes it (the base's checks, the input pull, the
// kernels, the notify scan), with an input callback that points the unit at the host's own
// samples instead of copying them: the same bytes as BM_PassThrough, plus the base's
// per-call work.
struct RenderCall {
  KernelPass pass;
  std::vector<Float32*> inputs;
  std::vector<UInt8> listStorage;
  AudioBufferList* outList;
  bool interleaved;

  static OSStatus Pull(void* inRefCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                       UInt32 inFrames, AudioBufferList* ioData) {
    auto* self = static_cast<RenderCall*>(inRefCon);
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) ioData->mBuffers[b].mData = self->inputs[b];
    return noErr;
  }

  RenderCall(UInt32 channels, bool inInterleaved)
      : pass(channels, inInterleaved), interleaved(inInterleaved) {
    const UInt32 buffers = interleaved ? 1 : channels;
    for (UInt32 b = 0; b < buffers; ++b) inputs.push_back(pass.in.data() + size_t(b) * kFrames);
    AURenderCallbackStruct input{&RenderCall::Pull, this};
    pass.unit->DispatchSetProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input,
                                   sizeof input);
    listStorage.resize(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * buffers);
    outList = reinterpret_cast<AudioBufferList*>(listStorage.data());
    outList->mNumberBuffers = buffers;
  }
  OSStatus Run() {
    const UInt32 buffers = outList->mNumberBuffers;
    const UInt32 channels = UInt32(pass.kernels.size());
    for (UInt32 b = 0; b < buffers; ++b) {
      outList->mBuffers[b].mNumberChannels = interleaved ? channels : 1;
      outList->mBuffers[b].mDataByteSize = UInt32(sizeof(Float32) * kFrames * (interleaved ? channels : 1));
      outList->mBuffers[b].mData = pass.out.data() + size_t(b) * kFrames;
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    return pass.unit->DoRender(flags, ts, 0, kFrames, *outList);
  }
};

void BM_RenderCall(benchmark::State& state) {
  RenderCall call(UInt32(state.range(0)), state.range(1) != 0);
  if (call.Run() != noErr) {
    state.SkipWithError("render failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(call.Run());
    benchmark::ClobberMemory();
  }
  state.counters["frames"] =
      benchmark::Counter(Float64(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void Channels(benchmark::internal::Benchmark* b) {
  for (int channels : {1, 2, 8}) b->Arg(channels);
}
void Layouts(benchmark::internal::Benchmark* b) {
  for (int channels : {1, 2, 8})
    for (int interleaved : {0, 1})
      if (channels > 1 || interleaved == 0) b->Args({channels, interleaved});
}

BENCHMARK(BM_Memcpy)->Apply(Channels);
BENCHMARK(BM_SinLoop)->Apply(Channels);
BENCHMARK(BM_PassThrough)->Apply(Layouts)->ArgNames({"channels", "interleaved"});
BENCHMARK(BM_PassThroughInPlace)->Apply(Layouts)->ArgNames({"channels", "interleaved"});
BENCHMARK(BM_Tone)->Apply(Layouts)->ArgNames({"channels", "interleaved"});
BENCHMARK(BM_RenderCall)->Apply(Layouts)->ArgNames({"channels", "interleaved"});

}  // namespace

BENCHMARK_MAIN();
