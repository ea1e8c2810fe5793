// Plain loops that the compiler vectorises (this file is built with the loop vectoriser on
// in every build type, see CMakeLists.txt). Vector lanes are independent frames: the
// additions of one frame keep their order, so the results are those of the scalar formula.
#include "TapSum.h"

#include <cstddef>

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
