// The input tap's arithmetic, one plain loop per job. Channels are added in channel order
// starting from 0.0f, exactly as a zeroed accumulator would take them (0.0f + x turns -0
// into +0, so the first store is an addition too); the average divides by the count.
#ifndef KANTORIX_EFFECT_TAPSUM_H
#define KANTORIX_EFFECT_TAPSUM_H

#include <AudioUnit/AudioUnit.h>

#include <AUSDK/KXNonblocking.h>

// How a sum becomes an average.
enum class TapFinish {
  kNone,      // one contribution: x / 1 is x
  kMultiply,  // a power-of-two count: times its exact reciprocal, the same bits as dividing
  kDivide     // any other count
};

// [render thread] All frames counts are in frames; a channel's samples lie inStride apart.
// outSum[j] = 0.0f + inChannel[j]
void StoreTapChannel(Float32* outSum, const Float32* inChannel, UInt32 inFrames,
                     UInt32 inStride) KX_NONBLOCKING;
// ioSum[j] = ioSum[j] + inChannel[j]
void AddTapChannel(Float32* ioSum, const Float32* inChannel, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING;
// outSum[j] = inSum[j] + inChannel[j]; outSum and inSum do not overlap.
void AddTapChannelTo(Float32* outSum, const Float32* inSum, const Float32* inChannel, UInt32 inFrames,
                     UInt32 inStride) KX_NONBLOCKING;
// outAverage[j] = finish(inSum[j]); inSum may be outAverage itself.
void FinishTapAverage(Float32* outAverage, const Float32* inSum, UInt32 inFrames, TapFinish inFinish,
                      Float32 inFactor) KX_NONBLOCKING;

#endif
