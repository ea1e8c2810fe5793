// The input tap's arithmetic over a stretch of frames: the running sum of the distinct
// input channels and its average, in one sweep over the output instead of one per channel.
// The additions happen in channel order starting from 0.0f, exactly as a sum kept in a
// zeroed accumulator channel by channel would give them; only the number of memory passes
// changes.
#ifndef KANTORIX_EFFECT_TAPSUM_H
#define KANTORIX_EFFECT_TAPSUM_H

#include <AudioUnit/AudioUnit.h>

#include <AUSDK/KXNonblocking.h>

// One input channel of a pass: its first sample and the distance between its frames.
struct TapSource {
  const Float32* samples;
  UInt32 stride;
};

// What becomes of the sum before it is stored.
enum class TapFinish {
  kNone,      // the sum itself (one contribution: x / 1 is x)
  kMultiply,  // times an exact reciprocal (a power-of-two count)
  kDivide     // divided by the count
};

// [render thread] For j in [0, inFrames):
//   sum = (inBase ? inBase[j] : 0.0f) + s0[(inOffset + j) * stride0] + s1[...] + ...
//   outValues[j] = finish(sum)
// in that order of additions. inBase may be outValues itself (a sum continued in place) but
// must not otherwise overlap it; the sources must not overlap outValues.
void SumTapSources(Float32* outValues, const Float32* inBase, const TapSource* inSources, UInt32 inSourceCount,
                   UInt32 inOffset, UInt32 inFrames, TapFinish inFinish, Float32 inFactor) KX_NONBLOCKING;

#endif
