// The unit's side of the render pass: the tap block, the hand-off to the editor's callback,
// and the tone request shared between the editor's thread and the render thread.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "KantorixUnit.h"

void KantorixUnit::SetUpTap() {
  const UInt32 length = KantorixTapLength(GetSampleRate());
  // Allocate before touching the state, so that a failure leaves the old block in use.
  if (length != mTapLength || !mTapStorage) {
    auto storage = std::make_unique<Float32[]>(std::size_t(length) + kTapSlack);
    mTapStorage = std::move(storage);
    mTapBlock = mTapStorage.get();
  }
  mTapFill = 0;
  mTapLength = length;
}

void KantorixUnit::ReserveAccumulator() {
  const UInt32 frames = GetMaxFramesPerSlice();
  if (mAccumulator && frames <= mAccumulatorCapacity) return;
  auto storage = std::make_unique<Float32[]>(frames > 0 ? frames : 1);  // zeroed
  mAccumulator = std::move(storage);
  mAccumulatorCapacity = frames;
  mAccumulatorLength = 0;
  mAccumulatorInUse = false;
}

// ---- The tone request ----------------------------------------------------------------
//
// A frequency written while a pass is under way is never lost:
//  - an outside write stores the counter 0, then publishes {frequency, writes + 1} (release);
//  - the first kernel of every pass compares the write count with the one its counter
//    belongs to (mToneWritesSeen); a newer count means the counter must restart, which it
//    then does, so a counter reset that an end-of-pass store overwrote is redone in time;
//  - at the end of the pass the automatic 0 Hz write is a compare-and-swap from the
//    request seen at the start of the pass: an outside write in between makes it fail, and
//    the counter store is skipped when the count moved.
// So an outside write takes effect in the pass it lands in or in the next one, and neither
// end-of-pass step can undo it.

void KantorixUnit::StoreToneFrequency(Float32 inFrequency) {
  mToneCounter.store(0, std::memory_order_relaxed);
  ToneRequest current = mToneFrequency.load(std::memory_order_relaxed);
  while (!mToneFrequency.compare_exchange_weak(current, ToneRequest{inFrequency, current.writes + 1},
                                               std::memory_order_release, std::memory_order_relaxed)) {}
}

Float32 KantorixUnit::ReadToneFrequency() { return mToneFrequency.load(std::memory_order_acquire).frequency; }

// ---- The tap ------------------------------------------------------------------------
//
// Each counted channel is added when its kernel runs, before the kernel writes its output,
// so the tap holds the input as it was even when a tone is written in place. The first
// channel of a pass stores its samples (0.0f + x) instead of adding them to a cleared
// accumulator: the same values without clearing. The last channel completes the sum, so it
// writes the averages straight into the tap block: a mono pass reads its input once.

namespace {

void FinishFor(UInt32 inContributions, TapFinish& outFinish, Float32& outFactor) {
  outFinish = TapFinish::kDivide;
  outFactor = static_cast<Float32>(inContributions);
  if (inContributions == 1) {
    outFinish = TapFinish::kNone;
  } else if (std::has_single_bit(inContributions)) {
    outFinish = TapFinish::kMultiply;
    outFactor = 1.0f / outFactor;
  }
}

}  // namespace

// Inlined into each caller, so that the write is too: as a call it took the in-place mono
// pass from 40 to 57 ns.
template <class Write>
[[gnu::always_inline]] inline void KantorixUnit::FillTapBlocks(UInt32 inFrom, UInt32 inTo,
                                                               const Write& inWrite) KX_NONBLOCKING {
  if (mTapLength == 0) return;
  for (UInt32 i = inFrom; i < inTo;) {
    const UInt32 n = std::min(inTo - i, mTapLength - mTapFill);
    inWrite(i, n);
    mTapFill += n;
    i += n;
    if (mTapFill == mTapLength) {
      CallTapCallback();
      mTapFill = 0;
    }
  }
}

bool KantorixUnit::TapChannel(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                              UInt32 inStride, UInt32 inChannel, bool inLastChannel,
                              bool inPassThrough) KX_NONBLOCKING {
  mAccumulatorInUse = true;
  mTapAhead = false;  // not the next of TapAhead's channels (ConfirmTapAhead said so)
  if (inChannel == 0 && inPassThrough && inStride > 1 &&
      TapAhead(inSource, inDestination, inFrames, inStride))
    return true;
  if (DeferTapChannel(inSource, inFrames, inStride)) return false;  // added at the end of the pass
  if (inFrames > mAccumulatorCapacity) {
    mTapOverflow = true;  // more than the storage holds: the pass's tap is dropped
    return false;
  }
  Float32* accumulator = mAccumulator.get();
  // A pass whose kernels see different frame counts (only a caller driving the kernels
  // directly can do that) starts the sum again, as a new zeroed accumulator would.
  const bool continues = mAccumulatorHoldsSum && mAccumulatorLength == inFrames;
  mAccumulatorLength = inFrames;
  mAccumulatorHoldsSum = true;
  const UInt32 inBlock = inLastChannel && mTapLength > 0 ? std::min(inFrames, mTapLength - mTapFill) : 0;
  Float32* tap = mTapBlock + mTapFill;
  const Float32* rest = inSource + std::size_t(inBlock) * inStride;
  if (continues) {
    AddTapChannelTo(tap, accumulator, inSource, inBlock, inStride);
    AddTapChannel(accumulator + inBlock, rest, inFrames - inBlock, inStride);
  } else {
    StoreTapChannel(tap, inSource, inBlock, inStride);
    StoreTapChannel(accumulator + inBlock, rest, inFrames - inBlock, inStride);
  }
  if (inLastChannel) {
    TapFinish finish;
    Float32 factor;
    FinishFor(mContributions, finish, factor);
    FinishTapAverage(tap, tap, inBlock, finish, factor);
    mTapPassWritten = true;
    mTapPassFrames = inBlock;
  }
  return false;
}

void KantorixUnit::DeliverFromAccumulator(UInt32 inFrom, UInt32 inTo) KX_NONBLOCKING {
  TapFinish finish = TapFinish::kNone;
  Float32 factor = 1.0f;
  if (!mAccumulatorHoldsAverages) FinishFor(mContributions, finish, factor);
  const Float32* accumulator = mAccumulator.get();
  FillTapBlocks(inFrom, inTo, [&](UInt32 i, UInt32 n) KX_NONBLOCKING {
    FinishTapAverage(mTapBlock + mTapFill, accumulator + i, n, finish, factor);
  });
}

// ---- The deferred sum -------------------------------------------------------------
//
// Adding a channel at a time writes every sum once per channel; a list of the pass's
// buffers, averaged at the end of the pass in one loop straight into the tap block, writes
// each average once. The list holds
// only buffers that nothing has written since their kernel ran: every write of a kernel
// that would reach a listed buffer adds the list first (BeforeWrite), and a buffer that
// cannot join (another frame count or stride, too many, more frames than the storage) ends
// the list the same way. Added late or at once, each frame takes the same additions in the
// same order, so the averages are the same bits.

bool KantorixUnit::DeferTapChannel(const Float32* inSource, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING {
  if (mDeferredCount == 0) {
    // Only a fresh sum is put off; the first buffer is then a store, as it would be now.
    if (mAccumulatorHoldsSum || inFrames > mAccumulatorCapacity) return false;
    mDeferredFrames = inFrames;
    mDeferredStride = inStride;
    mDeferredLow = inSource;
    mDeferredHigh = inSource;
  } else if (inFrames != mDeferredFrames || inStride != mDeferredStride ||
             mDeferredCount == kTapMaxChannelsAtOnce) {
    AddDeferredTap();
    return false;
  }
  const Float32* end = inSource + (inFrames == 0 ? 0 : std::size_t(inFrames - 1) * inStride + 1);
  mDeferredLow = std::min(mDeferredLow, inSource);
  mDeferredHigh = std::max(mDeferredHigh, end);
  mDeferredSources[mDeferredCount++] = inSource;
  return true;
}

bool KantorixUnit::DeliverDeferredTap() KX_NONBLOCKING {
  const UInt32 count = mDeferredCount;
  const UInt32 frames = mDeferredFrames;
  const UInt32 stride = mDeferredStride;
  // One loop needs every counted buffer on the list (its divisor is the list's length) and
  // a layout it knows: whole channels, or the channels of one interleaved buffer in order.
  const bool whole = stride == 1;
  bool interleaved = stride == count && count >= 2;
  for (UInt32 k = 1; interleaved && k < count; ++k)
    interleaved = mDeferredSources[k] == mDeferredSources[0] + k;
  if (count != mContributions || !(whole || interleaved)) return false;
  mDeferredCount = 0;
  mAccumulatorLength = frames;
  // Straight into the tap block, across as many blocks as the pass fills.
  FillTapBlocks(0, frames, [&](UInt32 i, UInt32 n) KX_NONBLOCKING {
    Float32* tap = mTapBlock + mTapFill;
    if (whole) {
      AverageChannels(tap, mDeferredSources, count, i, n);
    } else {
      AverageInterleaved(tap, nullptr, mDeferredSources[0], count, i, n);
    }
  });
  return true;
}

void KantorixUnit::AveragesWritten(UInt32 inFrames, UInt32 inTapFrames) KX_NONBLOCKING {
  mDeferredCount = 0;
  mAccumulatorLength = inFrames;
  mAccumulatorHoldsSum = true;
  mAccumulatorHoldsAverages = true;
  mTapPassWritten = true;
  mTapPassFrames = inTapFrames;
}

void KantorixUnit::FinishTapAhead() KX_NONBLOCKING {
  mTapAhead = false;
  if (mDeferredCount == mDeferredStride && mDeferredCount == mContributions) {
    AveragesWritten(mDeferredFrames, mAheadTapFrames);
  } else {
    AddDeferredTap();
  }
}

bool KantorixUnit::TapAhead(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                            UInt32 inStride) KX_NONBLOCKING {
  // A fresh pass over one interleaved buffer of all our channels, in place or onto a
  // buffer that does not overlap it (so nothing the later kernels read changes).
  if (mDeferredCount != 0 || mAccumulatorHoldsSum || mContributions != 1) return false;
  if (inStride != mChannelCount || inStride < 2 || inStride > kTapMaxChannelsAtOnce) return false;
  if (inFrames == 0 || inFrames > mAccumulatorCapacity) return false;
  const std::size_t samples = std::size_t(inFrames) * inStride;
  const bool inPlace = inDestination == inSource;
  if (!inPlace && inSource < inDestination + samples && inDestination < inSource + samples) return false;

  for (UInt32 k = 0; k < inStride; ++k) mDeferredSources[k] = inSource + k;
  mDeferredCount = 1;
  mDeferredFrames = inFrames;
  mDeferredStride = inStride;
  mDeferredLow = inSource;
  mDeferredHigh = inSource + samples;
  const UInt32 inBlock = mTapLength > 0 ? std::min(inFrames, mTapLength - mTapFill) : 0;
  Float32* copy = inPlace ? nullptr : inDestination;
  AverageInterleaved(mTapBlock + mTapFill, copy, inSource, inStride, 0, inBlock);
  AverageInterleaved(mAccumulator.get() + inBlock, copy, inSource, inStride, inBlock, inFrames - inBlock);
  mTapAhead = true;
  mAheadDestination = inDestination;
  mAheadTapFrames = inBlock;
  // The other kernels find their channels copied, as after CopyInterleavedPassThrough.
  if (!inPlace) {
    mCopiedSource = inSource;
    mCopiedDestination = inDestination;
    mCopiedFrames = inFrames;
  }
  return true;
}

void KantorixUnit::AddDeferredTap() KX_NONBLOCKING {
  if (mDeferredCount == 0) return;
  Float32* accumulator = mAccumulator.get();
  StoreTapChannel(accumulator, mDeferredSources[0], mDeferredFrames, mDeferredStride);
  for (UInt32 k = 1; k < mDeferredCount; ++k)
    AddTapChannel(accumulator, mDeferredSources[k], mDeferredFrames, mDeferredStride);
  mDeferredCount = 0;
  mAccumulatorLength = mDeferredFrames;
  mAccumulatorHoldsSum = true;
}

void KantorixUnit::BeforeWrite(const Float32* inDestination, std::size_t inSamples) KX_NONBLOCKING {
  if (mDeferredCount == 0 || inSamples == 0) return;
  if (inDestination < mDeferredHigh && mDeferredLow < inDestination + inSamples) AddDeferredTap();
}

bool KantorixUnit::CopyInterleavedPassThrough(UInt32 inChannel, const Float32* inSource,
                                              Float32* inDestination, UInt32 inFrames,
                                              UInt32 inStride) KX_NONBLOCKING {
  if (inChannel > 0) {
    return mCopiedSource != nullptr && inChannel < inStride && inSource == mCopiedSource + inChannel &&
           inDestination == mCopiedDestination + inChannel && inFrames == mCopiedFrames;
  }
  // The whole buffer is frames x channels samples; copied at once only when this kernel's
  // stride says it holds exactly our channels and the two buffers do not overlap.
  if (inStride != mChannelCount || inFrames == 0) return false;
  const std::size_t samples = std::size_t(inFrames) * inStride;
  const auto sourceBegin = reinterpret_cast<std::uintptr_t>(inSource);
  const auto destinationBegin = reinterpret_cast<std::uintptr_t>(inDestination);
  const std::size_t bytes = samples * sizeof(Float32);
  if (sourceBegin < destinationBegin + bytes && destinationBegin < sourceBegin + bytes) return false;
  BeforeWrite(inDestination, samples);
  CopySamples(inDestination, inSource, samples);
  mCopiedSource = inSource;
  mCopiedDestination = inDestination;
  mCopiedFrames = inFrames;
  return true;
}

void KantorixUnit::EndPass(UInt32 inLastRampPosition, UInt32 inCounterCandidate) KX_NONBLOCKING {
  StopFinishedTone(inLastRampPosition);
  DeliverPassTap();
  StoreToneCounter(inCounterCandidate);
}

// Automatic stop once the last kernel's fade has reached 0. Writing 0 Hz over 0 Hz changes
// nothing (StoreToneCounter replaces the counter either way), so it is skipped.
void KantorixUnit::StopFinishedTone(UInt32 inLastRampPosition) KX_NONBLOCKING {
  if (inLastRampPosition != 0) return;
  ToneRequest seen = mToneFrequency.load(std::memory_order_acquire);
  if (seen.writes == mToneWritesSeen && std::bit_cast<UInt32>(seen.frequency) != 0) {
    const ToneRequest stopped{0.0f, seen.writes + 1};
    if (mToneFrequency.compare_exchange_strong(seen, stopped, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      mToneWritesSeen = stopped.writes;
    }
  }
}

// The averaged samples into the tap block, handing each full block to the editor: the
// listed buffers' averages straight from the buffers when one loop fits them, else from the
// accumulator.
void KantorixUnit::DeliverPassTap() KX_NONBLOCKING {
  if (mTapOverflow) {
    mTapOverflow = false;
    mDeferredCount = 0;  // the pass's tap is dropped
  } else if (mDeferredCount != 0) {
    if (!DeliverDeferredTap()) {
      AddDeferredTap();
      DeliverFromAccumulator(0, mAccumulatorLength);
    }
  } else if (mTapPassWritten) {
    if (mTapLength > 0) {
      mTapFill += mTapPassFrames;
      if (mTapFill == mTapLength) {
        CallTapCallback();
        mTapFill = 0;
      }
    }
    if (mAccumulatorLength > mTapPassFrames) DeliverFromAccumulator(mTapPassFrames, mAccumulatorLength);
  } else if (mAccumulatorInUse) {
    // The last channel added nothing (it shares the buffer of the channel before it). A
    // pass that counted no buffer at all averages an accumulator of zeros.
    if (!mAccumulatorHoldsSum) std::fill_n(mAccumulator.get(), mAccumulatorLength, 0.0f);
    DeliverFromAccumulator(0, mAccumulatorLength);
  }
  mAccumulatorHoldsSum = false;
  mAccumulatorHoldsAverages = false;
  mTapAhead = false;
  mTapPassWritten = false;
  mContributions = 0;
  mCopiedSource = nullptr;
  mCopiedDestination = nullptr;
}

// The counter, unless an outside write came in during this pass (its reset stands); and
// the next pass starts with no previous kernel.
void KantorixUnit::StoreToneCounter(UInt32 inCounterCandidate) KX_NONBLOCKING {
  if (mToneFrequency.load(std::memory_order_acquire).writes == mToneWritesSeen) {
    mToneCounter.store(inCounterCandidate, std::memory_order_relaxed);
  }
  mLastSource = nullptr;
  mLastDestination = nullptr;
}

Float32* KantorixUnit::TapBlockAt(const Float32* inSample) KX_NONBLOCKING {
  if (mTapFill == 0) {
    const auto sample = reinterpret_cast<std::uintptr_t>(inSample);
    const auto storage = reinterpret_cast<std::uintptr_t>(mTapStorage.get());
    mTapBlock = mTapStorage.get() + ((sample - storage) / sizeof(Float32)) % kTapSlack;
  }
  return mTapBlock + mTapFill;
}

// ---- Mono pass-through ----------------------------------------------------------------
//
// The commonest pass of all, a voice on one channel with no tone: its tap is its input
// (0.0f + x), so one loop reads each sample once for the copy and the tap block. The steps
// keep the general path's order (the tone's stop, the copy and the hand-overs, the
// counter); a block handed over in the middle of the pass is handed over before the rest of
// the output is written, which the callback, given only the tap block, cannot tell.

bool KantorixUnit::PassMonoThrough(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                                   UInt32 inStride, UInt32 inRampPosition, UInt32 inCounter) KX_NONBLOCKING {
  if (inStride != 1 || inFrames == 0 || inFrames > mAccumulatorCapacity) return false;
  const bool inPlace = inDestination == inSource;
  const auto source = reinterpret_cast<std::uintptr_t>(inSource);
  const auto destination = reinterpret_cast<std::uintptr_t>(inDestination);
  const std::size_t bytes = std::size_t(inFrames) * sizeof(Float32);
  if (!inPlace && source < destination + bytes && destination < source + bytes) return false;

  // The pass began with no tone (its frequency is below 20 Hz, and 0 after any stop): the
  // automatic stop would find either that request again (nothing to stop at 0 Hz) or a
  // newer one (not its to stop), so only a pass that began with a low nonzero one asks.
  if (std::bit_cast<UInt32>(mPassFrequency) != 0) StopFinishedTone(inRampPosition);
  mAccumulatorInUse = true;
  mAccumulatorLength = inFrames;
  if (mTapLength == 0) {
    if (!inPlace) CopySamples(inDestination, inSource, inFrames);
  } else {
    FillTapBlocks(0, inFrames, [&](UInt32 i, UInt32 n) KX_NONBLOCKING {
      Float32* tap = TapBlockAt(inSource + i);
      if (inPlace) {
        StoreTapChannel(tap, inSource + i, n, 1);
      } else {
        CopyAndStoreTapChannel(inDestination + i, tap, inSource + i, n);
      }
    });
  }
  StoreToneCounter(inCounter);
  return true;
}

// ---- The callback hand-off -----------------------------------------------------------
//
// Once SetProperty has changed mCallback or mCallbackUserData and returned, no call with the
// old pointers runs or will run. The render thread makes mCallbackCalls odd, then loads the
// pointers; the setter stores its pointer, then reads mCallbackCalls (all seq_cst). Either
// the render thread sees the new pointer, or the setter sees the odd count and waits until
// that call has returned. The render thread never waits; a setter running inside the
// callback (on the render thread) does not wait for itself.

void KantorixUnit::CallTapCallback() KX_NONBLOCKING {
  mCallbackThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  mCallbackCalls.fetch_add(1, std::memory_order_seq_cst);
  const TapCallback callback = mCallback.load(std::memory_order_seq_cst);
  void* const userData = mCallbackUserData.load(std::memory_order_seq_cst);
  if (callback != nullptr && userData != nullptr) callback(userData, mTapBlock, mTapLength);
  mCallbackCalls.fetch_add(1, std::memory_order_release);
}

void KantorixUnit::WaitForCallbackToReturn() {
  const UInt32 calls = mCallbackCalls.load(std::memory_order_seq_cst);
  if ((calls & 1U) == 0) return;
  if (mCallbackThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  while (mCallbackCalls.load(std::memory_order_acquire) == calls) std::this_thread::yield();
}
