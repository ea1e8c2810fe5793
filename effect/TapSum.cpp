// Plain loops that the compiler vectorises (this file is built with the loop vectoriser on
// in every build type, see CMakeLists.txt), and for interleaved stereo and eight channels
// vectors turned by hand. Vector lanes are independent frames: the additions of one frame
// keep their order, so the results are those of the scalar formula.
#include "TapSum.h"

#include <cstddef>
#include <cstring>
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

KX_TAP_LOOP void CopyAndStoreTapChannel(Float32* __restrict outCopy, Float32* __restrict outTap,
                                        const Float32* __restrict inChannel, UInt32 inFrames) KX_NONBLOCKING {
#pragma GCC unroll 4
  for (UInt32 j = 0; j < inFrames; ++j) {
    const Float32 x = inChannel[j];
    outCopy[j] = x;
    outTap[j] = 0.0f + x;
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
#pragma GCC unroll 4
  for (UInt32 j = 0; j < inFrames; ++j) {
    Float32 sum = 0.0f + channel[0][j];
#pragma GCC unroll 8
    for (UInt32 k = 1; k < N; ++k) sum = sum + channel[k][j];
    outAverage[j] = FinishOf<N>(sum);
  }
}

// Eight samples in one vector; with AVX2 one register, without it two.
typedef Float32 Lanes8 __attribute__((vector_size(32)));

// Loads and stores by reference: a 32-byte vector passed by value would change the calling
// convention between the AVX2 and the plain versions (all of this is inlined anyway).
[[gnu::always_inline]] inline void LoadLanes(Lanes8& outLanes, const Float32* inSamples) KX_NONBLOCKING {
  std::memcpy(&outLanes, inSamples, sizeof outLanes);
}

[[gnu::always_inline]] inline void StoreLanes(Float32* outSamples, const Lanes8& inLanes) KX_NONBLOCKING {
  std::memcpy(outSamples, &inLanes, sizeof inLanes);
}

// Frames [inFrom, inFrom + inFrames) of N interleaved channels, one frame at a time; with
// kCopy their samples are also copied to outCopy (same offsets as in inSamples).
template <UInt32 N, bool kCopy>
[[gnu::always_inline]] inline void AverageFramesOf(Float32* __restrict outAverage,
                                                   Float32* __restrict outCopy, const Float32* inSamples,
                                                   UInt32 inFrom, UInt32 inFrames) KX_NONBLOCKING {
  for (UInt32 j = inFrom; j < inFrom + inFrames; ++j) {
    const Float32* frame = inSamples + std::size_t(j) * N;
    if constexpr (kCopy) {
#pragma GCC unroll 8
      for (UInt32 k = 0; k < N; ++k) outCopy[std::size_t(j) * N + k] = frame[k];
    }
    Float32 sum = 0.0f + frame[0];
#pragma GCC unroll 8
    for (UInt32 k = 1; k < N; ++k) sum = sum + frame[k];
    outAverage[j - inFrom] = FinishOf<N>(sum);
  }
}

// The compiler's own vectorisation of a frame sum gathers each channel with lane-crossing
// permutes, several per vector; for two and eight channels the vectors are turned by hand
// instead, with in-lane shuffles. Each lane is still one frame with its additions in
// channel order, so the averages are those of AverageFramesOf. With kCopy the loaded
// vectors are also stored to outCopy: one read of the input for the copy and the tap.
template <UInt32 N, bool kCopy>
[[gnu::always_inline]] inline void AverageInterleavedOf(Float32* __restrict outAverage,
                                                        Float32* __restrict outCopy, const Float32* inSamples,
                                                        UInt32 inFrom, UInt32 inFrames) KX_NONBLOCKING {
  UInt32 j = 0;
  if constexpr (N == 2) {
    // Four frames per vector. In-lane shuffles take the even lanes (channel 0) and the odd
    // ones (channel 1) of frames 0 1 4 5 | 2 3 6 7; one 64-bit permute puts them in order.
    for (; j + 8 <= inFrames; j += 8) {
      const std::size_t at = std::size_t(inFrom + j) * 2;
      Lanes8 a, b;
      LoadLanes(a, inSamples + at);
      LoadLanes(b, inSamples + at + 8);
      if constexpr (kCopy) {
        StoreLanes(outCopy + at, a);
        StoreLanes(outCopy + at + 8, b);
      }
      const Lanes8 left = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
      const Lanes8 right = __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
      const Lanes8 average = ((0.0f + left) + right) * 0.5f;
      StoreLanes(outAverage + j, __builtin_shufflevector(average, average, 0, 1, 4, 5, 2, 3, 6, 7));
    }
  } else if constexpr (N == 8) {
    // One frame per vector: eight of them turned into one vector per channel (unpack,
    // shuffle, then swap 128-bit halves, as the usual 8 x 8 transpose does).
    for (; j + 8 <= inFrames; j += 8) {
      const std::size_t at = std::size_t(inFrom + j) * 8;
      Lanes8 t[8];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        Lanes8 a, b;
        LoadLanes(a, inSamples + at + 16 * i);
        LoadLanes(b, inSamples + at + 16 * i + 8);
        if constexpr (kCopy) {
          StoreLanes(outCopy + at + 16 * i, a);
          StoreLanes(outCopy + at + 16 * i + 8, b);
        }
        t[2 * i] = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * i + 1] = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
      }
      Lanes8 u[8];  // u[k] for k < 4: channel k of frames 0-3, then channel k + 4 of them
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        const Lanes8* q = t + 4 * h;
        u[4 * h + 0] = __builtin_shufflevector(q[0], q[2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 1] = __builtin_shufflevector(q[0], q[2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[4 * h + 2] = __builtin_shufflevector(q[1], q[3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[4 * h + 3] = __builtin_shufflevector(q[1], q[3], 2, 3, 10, 11, 6, 7, 14, 15);
      }
      Lanes8 channel[8];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        channel[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        channel[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
      }
      Lanes8 sum = 0.0f + channel[0];
#pragma GCC unroll 8
      for (int k = 1; k < 8; ++k) sum = sum + channel[k];
      StoreLanes(outAverage + j, sum * 0.125f);
    }
  }
  AverageFramesOf<N, kCopy>(outAverage + j, outCopy, inSamples, inFrom + j, inFrames - j);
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

KX_TAP_LOOP void AverageInterleaved(Float32* __restrict outAverage, Float32* __restrict outCopy,
                                    const Float32* inSamples, UInt32 inChannels, UInt32 inFrom,
                                    UInt32 inFrames) KX_NONBLOCKING {
  if (inChannels < 2) return;
  WithConstantCount(
      inChannels, [&](auto channels) __attribute__((always_inline)) {
        if (outCopy != nullptr) {
          AverageInterleavedOf<channels(), true>(outAverage, outCopy, inSamples, inFrom, inFrames);
        } else {
          AverageInterleavedOf<channels(), false>(outAverage, nullptr, inSamples, inFrom, inFrames);
        }
      });
}

// A plain loop, kept a loop: this file is built without GCC's replacement of copy loops by
// memcpy calls (see CMakeLists.txt). Moves only, so every bit pattern, NaNs included, is
// copied as it is.
KX_TAP_LOOP void CopySamples(Float32* __restrict outSamples, const Float32* __restrict inSamples,
                             std::size_t inCount) KX_NONBLOCKING {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < inCount; ++i) outSamples[i] = inSamples[i];
}
