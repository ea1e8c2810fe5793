// Plain loops that the compiler vectorises (this file is built with the loop vectoriser on
// in every build type, see CMakeLists.txt). Vector lanes are independent frames: the
// additions of one frame keep their order, so the results are those of the scalar formula.
#include "TapSum.h"

#include <cstddef>
#include <type_traits>

// Eight frames per instruction where the processor has AVX2, four elsewhere; the loader picks
// the version once (an indirect function), so the render thread only calls it. Not in the
// sanitizer builds: their runtimes are not ready when the loader runs the picking function.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KANTORIX_SANITIZER_BUILD)
#define KX_TAP_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_TAP_LOOP
#endif

KX_TAP_LOOP void StoreTapChannel(Float32* __restrict outSum, const Float32* __restrict inChannel,
                                 UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING {
  if (inStride == 1) {
    for (UInt32 j = 0; j < inFrames; ++j) outSum[j] = 0.0f + inChannel[j];
  } else {
    for (UInt32 j = 0; j < inFrames; ++j) outSum[j] = 0.0f + inChannel[std::size_t(j) * inStride];
  }
}

KX_TAP_LOOP void AddTapChannel(Float32* __restrict ioSum, const Float32* __restrict inChannel,
                               UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING {
  if (inStride == 1) {
    for (UInt32 j = 0; j < inFrames; ++j) ioSum[j] = ioSum[j] + inChannel[j];
  } else {
    for (UInt32 j = 0; j < inFrames; ++j) ioSum[j] = ioSum[j] + inChannel[std::size_t(j) * inStride];
  }
}

KX_TAP_LOOP void AddTapChannelTo(Float32* __restrict outSum, const Float32* __restrict inSum,
                                 const Float32* __restrict inChannel, UInt32 inFrames,
                                 UInt32 inStride) KX_NONBLOCKING {
  if (inStride == 1) {
    for (UInt32 j = 0; j < inFrames; ++j) outSum[j] = inSum[j] + inChannel[j];
  } else {
    for (UInt32 j = 0; j < inFrames; ++j) outSum[j] = inSum[j] + inChannel[std::size_t(j) * inStride];
  }
}

KX_TAP_LOOP void FinishTapAverage(Float32* outAverage, const Float32* inSum, UInt32 inFrames,
                                  TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING {
  switch (inFinish) {
    case TapFinish::kNone:
      if (outAverage != inSum) {
        for (UInt32 j = 0; j < inFrames; ++j) outAverage[j] = inSum[j];
      }
      break;
    case TapFinish::kMultiply:
      for (UInt32 j = 0; j < inFrames; ++j) outAverage[j] = inSum[j] * inFactor;
      break;
    case TapFinish::kDivide:
      for (UInt32 j = 0; j < inFrames; ++j) outAverage[j] = inSum[j] / inFactor;
      break;
  }
}

namespace {

// The average of N summed channels, as the unit's finish for that count would make it.
template <UInt32 N>
[[gnu::always_inline]] inline Float32 FinishOf(Float32 inSum) KX_NONBLOCKING {
  if constexpr (N == 1) {
    return inSum;
  } else if constexpr ((N & (N - 1)) == 0) {
    return inSum * (1.0f / Float32(N));
  } else {
    return inSum / Float32(N);
  }
}

template <UInt32 N>
[[gnu::always_inline]] inline void AverageChannelsOf(Float32* __restrict outAverage,
                                                     const Float32* const* inChannels, UInt32 inFrom,
                                                     UInt32 inFrames) KX_NONBLOCKING {
  const Float32* channel[N];
#pragma GCC unroll 8
  for (UInt32 k = 0; k < N; ++k) channel[k] = inChannels[k] + inFrom;
  for (UInt32 j = 0; j < inFrames; ++j) {
    Float32 sum = 0.0f + channel[0][j];
#pragma GCC unroll 8
    for (UInt32 k = 1; k < N; ++k) sum = sum + channel[k][j];
    outAverage[j] = FinishOf<N>(sum);
  }
}

template <UInt32 N>
[[gnu::always_inline]] inline void AverageInterleavedOf(Float32* __restrict outAverage,
                                                        const Float32* inSamples, UInt32 inFrom,
                                                        UInt32 inFrames) KX_NONBLOCKING {
  const Float32* frames = inSamples + std::size_t(inFrom) * N;
  for (UInt32 j = 0; j < inFrames; ++j) {
    const Float32* frame = frames + std::size_t(j) * N;
    Float32 sum = 0.0f + frame[0];
#pragma GCC unroll 8
    for (UInt32 k = 1; k < N; ++k) sum = sum + frame[k];
    outAverage[j] = FinishOf<N>(sum);
  }
}

}  // namespace

// Calls inBody with the count as a constant (1 ... kTapMaxChannelsAtOnce), so that each
// count gets its own loop with the additions unrolled; other counts do nothing.
template <UInt32 N = 1, class Body>
[[gnu::always_inline]] inline void WithConstantCount(UInt32 inCount, const Body& inBody) KX_NONBLOCKING {
  if constexpr (N <= kTapMaxChannelsAtOnce) {
    if (inCount == N) {
      inBody(std::integral_constant<UInt32, N>{});
    } else {
      WithConstantCount<N + 1>(inCount, inBody);
    }
  }
}

KX_TAP_LOOP void AverageChannels(Float32* __restrict outAverage, const Float32* const* inChannels,
                                 UInt32 inCount, UInt32 inFrom, UInt32 inFrames) KX_NONBLOCKING {
  WithConstantCount(
      inCount, [&](auto count) __attribute__((always_inline)) {
        AverageChannelsOf<count()>(outAverage, inChannels, inFrom, inFrames);
      });
}

KX_TAP_LOOP void AverageInterleaved(Float32* __restrict outAverage, const Float32* inSamples,
                                    UInt32 inChannels, UInt32 inFrom, UInt32 inFrames) KX_NONBLOCKING {
  if (inChannels < 2) return;
  WithConstantCount(
      inChannels, [&](auto channels) __attribute__((always_inline)) {
        AverageInterleavedOf<channels()>(outAverage, inSamples, inFrom, inFrames);
      });
}

// A plain loop, kept a loop: this file is built without GCC's replacement of copy loops by
// memcpy calls (see CMakeLists.txt). Moves only, so every bit pattern, NaNs included, is
// copied as it is.
KX_TAP_LOOP void CopySamples(Float32* __restrict outSamples, const Float32* __restrict inSamples,
                             std::size_t inCount) KX_NONBLOCKING {
  for (std::size_t i = 0; i < inCount; ++i) outSamples[i] = inSamples[i];
}
