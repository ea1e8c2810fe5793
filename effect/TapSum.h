// The input tap's arithmetic, one plain loop per job. Channels are added in channel order
// starting from 0.0f, exactly as a zeroed accumulator would take them (0.0f + x turns -0
// into +0, so the first store is an addition too); the average divides by the count.
#ifndef KANTORIX_EFFECT_TAPSUM_H
#define KANTORIX_EFFECT_TAPSUM_H

#include <AudioUnit/AudioUnit.h>

#include <AUSDK/KXNonblocking.h>

#include <cstddef>

// How a sum becomes an average.
enum class TapFinish {
  kNone,      // one contribution: x / 1 is x
  kMultiply,  // a power-of-two count: times its exact reciprocal, the same bits as dividing
  kDivide     // any other count
};

// The most channels one loop adds at once (AverageChannels, AverageInterleaved).
constexpr UInt32 kTapMaxChannelsAtOnce = 8;

// [render thread] All frames counts are in frames; a channel's samples lie inStride apart.
// outSum[j] = 0.0f + inChannel[j]
void StoreTapChannel(Float32* outSum, const Float32* inChannel, UInt32 inFrames,
                     UInt32 inStride) KX_NONBLOCKING;
// outCopy[j] = inChannel[j] (bit for bit) and outTap[j] = 0.0f + inChannel[j], in one read of
// a whole channel: a mono pass-through's copy and tap. outCopy overlaps neither.
void CopyAndStoreTapChannel(Float32* outCopy, Float32* outTap, const Float32* inChannel,
                            UInt32 inFrames) KX_NONBLOCKING;
// ioSum[j] = ioSum[j] + inChannel[j]
void AddTapChannel(Float32* ioSum, const Float32* inChannel, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING;
// outSum[j] = inSum[j] + inChannel[j]; outSum and inSum do not overlap.
void AddTapChannelTo(Float32* outSum, const Float32* inSum, const Float32* inChannel, UInt32 inFrames,
                     UInt32 inStride) KX_NONBLOCKING;
// outAverage[j] = finish(inSum[j]); inSum may be outAverage itself.
void FinishTapAverage(Float32* outAverage, const Float32* inSum, UInt32 inFrames, TapFinish inFinish,
                      Float32 inFactor) KX_NONBLOCKING;

// outAverage[j] = finish(((0.0f + inChannels[0][j]) + inChannels[1][j]) + ...), the average of
// inCount (1 ... kTapMaxChannelsAtOnce) whole channels read from offset inFrom, frame by
// frame, with the finish of that count: one pass that writes each average once.
void AverageChannels(Float32* outAverage, const Float32* const* inChannels, UInt32 inCount, UInt32 inFrom,
                     UInt32 inFrames) KX_NONBLOCKING;
// The same over the inChannels (2 ... kTapMaxChannelsAtOnce) channels of one interleaved
// buffer, from its frame inFrom on. Unless outCopy is null, those frames are also copied to
// it, at the same offsets (outCopy does not overlap inSamples).
void AverageInterleaved(Float32* outAverage, Float32* outCopy, const Float32* inSamples, UInt32 inChannels,
                        UInt32 inFrom, UInt32 inFrames) KX_NONBLOCKING;

// out[i] = in[i] for inCount samples, bit for bit; the buffers do not overlap. Not the C
// library's memcpy: above about 2 KB glibc switches to `rep movsb`, which some processors
// (AMD Zen 3 here) run 30 times slower when the destination lies just past the source
// modulo 4 KB, a placement that consecutive heap buffers often have.
void CopySamples(Float32* outSamples, const Float32* inSamples, std::size_t inCount) KX_NONBLOCKING;

#endif
