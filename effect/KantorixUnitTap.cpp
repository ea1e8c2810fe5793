// The unit's side of the render pass: the tap block, the hand-off to the editor's callback,
// and the tone request shared between the editor's thread and the render thread.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "KantorixUnit.h"

void KantorixUnit::SetUpTap() {
  const UInt32 length = KantorixTapLength(GetSampleRate());
  // Allocate before touching the state, so that a failure leaves the old block in use.
  if (length != mTapLength || !mTapBlock) {
    auto block = std::make_unique<Float32[]>(length > 0 ? length : 1);
    mTapBlock = std::move(block);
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
                                               std::memory_order_release, std::memory_order_relaxed)) {
  }
}

Float32 KantorixUnit::ReadToneFrequency() { return mToneFrequency.load(std::memory_order_acquire).frequency; }

void KantorixUnit::BeginPass() KX_NONBLOCKING {
  const ToneRequest request = mToneFrequency.load(std::memory_order_acquire);
  if (request.writes != mToneWritesSeen) {
    mToneCounter.store(0, std::memory_order_relaxed);
    mToneWritesSeen = request.writes;
  }
  Float32 frequency = 0.0f;
  if (GetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency) != noErr) frequency = 0.0f;
  mPassFrequency = frequency;
}

// ---- The tap's deferred sum ----------------------------------------------------------
//
// Summing a channel when its kernel runs costs a read and a write of the whole accumulator
// per channel; summing them all at the end of the pass writes the tap block once. The
// values are the same as long as every buffer still holds, at the end, what it held when
// its kernel ran: a kernel about to write into a remembered buffer (a tone in place, or a
// host whose buffers overlap) first sums what is remembered into mAccumulator.

namespace {

// One past the last sample a channel of inFrames frames (at least 1) inStride apart touches.
std::uintptr_t EndOfChannel(const Float32* inFirst, UInt32 inFrames, UInt32 inStride) {
  return reinterpret_cast<std::uintptr_t>(inFirst + std::size_t(inFrames - 1) * inStride + 1);
}

}  // namespace

void KantorixUnit::AddTapSource(const Float32* inSource, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING {
  mAccumulatorInUse = true;
  // A pass whose kernels see different frame counts (only a caller driving the kernels
  // directly can do that) sums each stretch on its own, as an accumulator would.
  if (mPendingCount == mPendingSources.size() || (mPendingCount > 0 && inFrames != mPendingFrames)) {
    SumPendingTapSources();
  }
  if (inFrames > 0) {
    const std::uintptr_t low = reinterpret_cast<std::uintptr_t>(inSource);
    const std::uintptr_t high = EndOfChannel(inSource, inFrames, inStride);
    if (mPendingCount == 0) {
      mPendingLow = low;
      mPendingHigh = high;
    } else {
      mPendingLow = std::min(mPendingLow, low);
      mPendingHigh = std::max(mPendingHigh, high);
    }
  }
  mPendingSources[mPendingCount++] = TapSource{inSource, inStride};
  mPendingFrames = inFrames;
  mAccumulatorLength = inFrames;
}

void KantorixUnit::BeforeOutputWrite(const Float32* inDestination, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING {
  if (mPendingCount == 0 || inFrames == 0 || mPendingFrames == 0) return;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(inDestination);
  const std::uintptr_t end = EndOfChannel(inDestination, inFrames, inStride);
  if (end <= mPendingLow || mPendingHigh <= begin) return;
  for (UInt32 k = 0; k < mPendingCount; ++k) {
    const TapSource& source = mPendingSources[k];
    const std::uintptr_t sourceBegin = reinterpret_cast<std::uintptr_t>(source.samples);
    const std::uintptr_t sourceEnd = EndOfChannel(source.samples, mPendingFrames, source.stride);
    if (begin < sourceEnd && sourceBegin < end) {
      SumPendingTapSources();
      return;
    }
  }
}

void KantorixUnit::SumPendingTapSources() KX_NONBLOCKING {
  if (mPendingCount == 0) return;
  Float32* accumulator = mAccumulator.get();
  SumTapSources(accumulator, mAccumulatorHoldsSum ? accumulator : nullptr, mPendingSources.data(), mPendingCount, 0,
                mPendingFrames, TapFinish::kNone, 1.0f);
  mAccumulatorHoldsSum = true;
  mPendingCount = 0;
}

void KantorixUnit::EndPass(UInt32 inLastRampPosition, UInt32 inCounterCandidate) KX_NONBLOCKING {
  // 1. Automatic stop once the last kernel's fade has reached 0. Writing 0 Hz over 0 Hz
  // changes nothing (step 3 replaces the counter either way), so it is skipped.
  if (inLastRampPosition == 0) {
    ToneRequest seen = mToneFrequency.load(std::memory_order_acquire);
    if (seen.writes == mToneWritesSeen && std::bit_cast<UInt32>(seen.frequency) != 0) {
      const ToneRequest stopped{0.0f, seen.writes + 1};
      if (mToneFrequency.compare_exchange_strong(seen, stopped, std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
        mToneWritesSeen = stopped.writes;
      }
    }
  }

  // 2. The averaged samples into the tap block, handing each full block to the editor.
  if (mTapOverflow) {
    mTapOverflow = false;  // a pass too long for the storage: its tap is dropped
  } else if (mAccumulatorInUse) {
    DeliverTapFrames(mAccumulatorLength);
  }
  // The accumulator counts as zeros again: the next pass's first sum does not read it.
  mPendingCount = 0;
  mAccumulatorHoldsSum = false;
  mContributions = 0;

  // 3. The counter, unless an outside write came in during this pass (its reset stands).
  if (mToneFrequency.load(std::memory_order_acquire).writes == mToneWritesSeen) {
    mToneCounter.store(inCounterCandidate, std::memory_order_relaxed);
  }

  // 4. The next pass starts with no previous kernel.
  mLastSource = nullptr;
  mLastDestination = nullptr;
}

void KantorixUnit::DeliverTapFrames(UInt32 inFrames) KX_NONBLOCKING {
  if (mTapLength == 0) return;
  // x / 1 is x; dividing by a power of two is multiplying by its exact reciprocal (the same
  // correctly rounded value, without a division per sample).
  TapFinish finish = TapFinish::kDivide;
  Float32 factor = static_cast<Float32>(mContributions);
  if (mContributions == 1) {
    finish = TapFinish::kNone;
  } else if (std::has_single_bit(mContributions)) {
    finish = TapFinish::kMultiply;
    factor = 1.0f / factor;
  }
  const Float32* accumulator = mAccumulatorHoldsSum ? mAccumulator.get() : nullptr;
  UInt32 i = 0;
  while (i < inFrames) {
    const UInt32 n = std::min(inFrames - i, mTapLength - mTapFill);
    SumTapSources(mTapBlock.get() + mTapFill, accumulator ? accumulator + i : nullptr, mPendingSources.data(),
                  mPendingCount, i, n, finish, factor);
    mTapFill += n;
    i += n;
    if (mTapFill == mTapLength) {
      CallTapCallback();
      mTapFill = 0;
    }
  }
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
  if (callback != nullptr && userData != nullptr) callback(userData, mTapBlock.get(), mTapLength);
  mCallbackCalls.fetch_add(1, std::memory_order_release);
}

void KantorixUnit::WaitForCallbackToReturn() {
  const UInt32 calls = mCallbackCalls.load(std::memory_order_seq_cst);
  if ((calls & 1U) == 0) return;
  if (mCallbackThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
  while (mCallbackCalls.load(std::memory_order_acquire) == calls) std::this_thread::yield();
}
