// KantorixUnit::TunerKernel: pass-through, the input tap's accumulation and the reference
// tone for one channel. Every value here is specified to the sample: the tone's gain steps,
// the counter's unsigned comparisons and the double-precision sine must stay as they are.
#include <cmath>

#include "KantorixUnit.h"

namespace {

// Below this the tone is off and the input passes through (single-precision comparison).
constexpr Float32 kLowestToneFrequency = 20.0f;
constexpr Float64 kTwoPi = 6.283185307179586;
constexpr Float64 kToneAmplitude = 0.5;

}  // namespace

KantorixUnit::TunerKernel::TunerKernel(KantorixUnit* inUnit) : AUKernelBase(inUnit) {
  TunerKernel::ResetTone();
}

KantorixUnit& KantorixUnit::TunerKernel::Unit() const { return *static_cast<KantorixUnit*>(mAudioUnit); }

void KantorixUnit::TunerKernel::ResetTone() {
  const Float64 sampleRate = Unit().GetSampleRate();
  mPhase = 0.0;
  mRampPosition = 0;
  mRampLength = static_cast<UInt32>(sampleRate / 10.0);
  mHoldLength = static_cast<UInt32>(sampleRate * 0.7);
}

void KantorixUnit::TunerKernel::Reset() {
  ResetTone();
  KantorixUnit& unit = Unit();
  if (GetChannel() + 1 == unit.GetNumberOfChannels()) {
    unit.SetUpTap();
    unit.mContributions = 0;
    // The accumulator counts as released: the next pass starts it afresh. Its storage is
    // kept (and grown if the most frames per slice grew) so that no pass allocates.
    unit.ReserveAccumulator();
    unit.mAccumulatorInUse = false;
    unit.mAccumulatorHoldsSum = false;
    unit.mAccumulatorHoldsAverages = false;
    unit.mDeferredCount = 0;
    unit.mTapAhead = false;
    unit.mTapPassWritten = false;
  }
}

void KantorixUnit::TunerKernel::Process(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                                        UInt32 inStride, bool& ioSilence) KX_NONBLOCKING {
  KantorixUnit& unit = Unit();
  if (GetChannel() == 0) unit.BeginPass();

  // The frequency of this pass (read by the first kernel).
  const Float32 frequency = unit.mPassFrequency;
  const bool passThrough = !(frequency >= kLowestToneFrequency);  // NaN passes through too
  if (passThrough && unit.mChannelCount == 1 &&
      unit.PassMonoThrough(inSource, inDestination, inFrames, inStride, mRampPosition,
                           unit.mToneCounter.load(std::memory_order_relaxed))) {
    return;
  }

  // 1. Tap: each distinct input buffer is added once, before this kernel writes anything.
  const bool lastChannel = GetChannel() + 1 == unit.mChannelCount;
  bool inPlaceAlready = false;  // this channel's output was written with the tap
  if (inSource != unit.mLastSource) {
    unit.mContributions += 1;
    inPlaceAlready =
        unit.ConfirmTapAhead(inSource, inDestination, inFrames, inStride, GetChannel(), lastChannel,
                             passThrough) ||
        unit.TapChannel(inSource, inDestination, inFrames, inStride, GetChannel(), lastChannel, passThrough);
  } else {
    unit.mTapAhead = false;  // not one of the interleaved buffer's channels
  }
  unit.mLastSource = inSource;

  // 2. The tone goes once into each distinct output buffer.
  const Float32* previousDestination = unit.mLastDestination;
  unit.mLastDestination = inDestination;
  const UInt32 counter = unit.mToneCounter.load(std::memory_order_relaxed);

  const std::size_t span = inFrames == 0 ? 0 : std::size_t(inFrames - 1) * inStride + 1;

  UInt32 counterCandidate = counter;
  if (passThrough) {
    // 4. Pass-through. In place, there is nothing to copy.
    if (inDestination != inSource && !inPlaceAlready) {
      if (inStride == 1) {
        unit.BeforeWrite(inDestination, span);
        CopySamples(inDestination, inSource, inFrames);
      } else if (!unit.CopyInterleavedPassThrough(GetChannel(), inSource, inDestination, inFrames,
                                                  inStride)) {
        unit.BeforeWrite(inDestination, span);
        for (UInt32 k = 0; k < inFrames; ++k) {
          inDestination[std::size_t(k) * inStride] = inSource[std::size_t(k) * inStride];
        }
      }
    }
  } else {
    // 5. The tone.
    unit.BeforeWrite(inDestination, span);
    counterCandidate = MixTone(inSource, inDestination, inFrames, inStride, frequency,
                               inDestination != previousDestination, counter);
    ioSilence = false;
  }

  // 6. End of pass: the last channel's kernel runs last.
  if (lastChannel) unit.EndPass(mRampPosition, counterCandidate);
}

UInt32 KantorixUnit::TunerKernel::MixTone(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                                          UInt32 inStride, Float32 inFrequency, bool inFirstInThisDestination,
                                          UInt32 inCounter) KX_NONBLOCKING {
  const Float64 sampleRate = Unit().GetSampleRate();
  if (inFrames == 0) return inCounter;

  const Float64 delta = (static_cast<Float64>(inFrequency) * kTwoPi) / sampleRate;
  const Float64 amplitude = inFirstInThisDestination ? kToneAmplitude : 0.0;
  Float64 phase = mPhase;
  UInt32 ramp = mRampPosition;
  const UInt32 rampLength = mRampLength;
  const UInt32 holdLength = mHoldLength;
  const Float64 rampLengthF = static_cast<Float64>(rampLength);
  for (UInt32 k = 0; k < inFrames; ++k) {
    const UInt32 c = inCounter + k;  // wraps like the counter itself
    Float64 s = std::sin(phase) * amplitude;
    phase = phase + delta;
    if (c <= holdLength) {
      if (ramp < rampLength) ramp = ramp + 1;
    } else if (ramp > 0) {
      ramp = ramp - 1;
    }
    // While held the gain is exactly 1 and the division can go. (R = 0, a rate below 10 Hz
    // that the base refuses, would make the gain NaN, as the formula says.)
    if (ramp != rampLength) s = s * (static_cast<Float64>(ramp) / rampLengthF);
    const std::size_t at = std::size_t(k) * inStride;
    inDestination[at] = static_cast<Float32>(static_cast<Float64>(inSource[at]) + s);
  }
  mPhase = phase;
  mRampPosition = ramp;
  return inCounter + inFrames;
}
