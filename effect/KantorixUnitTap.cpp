// The unit's side of the render pass: the tap block, the hand-off to the editor's callback,
// and the tone request shared between the editor's thread and the render thread.
#include <bit>
#include <cmath>
#include <cstring>

#include "KantorixUnit.h"

namespace {

// 1/22 as a double: tap blocks of sampleRate / 22 frames (2004 at 44.1 kHz).
constexpr Float64 kTapBlockSeconds = 0.045454545454545456;

// Frames of a block, truncated toward zero; 0 for a rate whose block would not fit (the
// base refuses such rates before they reach the unit).
UInt32 TapLengthFor(Float64 inSampleRate) {
  const Float64 frames = inSampleRate * kTapBlockSeconds;
  if (!(frames >= 0.0) || frames >= 4294967296.0) return 0;
  return static_cast<UInt32>(frames);
}

}  // namespace

void KantorixUnit::SetUpTap() {
  const UInt32 length = TapLengthFor(GetSampleRate());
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

void KantorixUnit::BeginPass() {
  const ToneRequest request = mToneFrequency.load(std::memory_order_acquire);
  if (request.writes != mToneWritesSeen) {
    mToneCounter.store(0, std::memory_order_relaxed);
    mToneWritesSeen = request.writes;
  }
}

void KantorixUnit::EndPass(UInt32 inLastRampPosition, UInt32 inCounterCandidate) {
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
    // The next pass's first contribution overwrites the values: no clearing needed.
  }
  mContributions = 0;

  // 3. The counter, unless an outside write came in during this pass (its reset stands).
  if (mToneFrequency.load(std::memory_order_acquire).writes == mToneWritesSeen) {
    mToneCounter.store(inCounterCandidate, std::memory_order_relaxed);
  }

  // 4. The next pass starts with no previous kernel.
  mLastSource = nullptr;
  mLastDestination = nullptr;
}

void KantorixUnit::DeliverTapFrames(UInt32 inFrames) {
  if (mTapLength == 0) return;
  const Float32* accumulator = mAccumulator.get();
  const Float32 contributions = static_cast<Float32>(mContributions);
  UInt32 i = 0;
  while (i < inFrames) {
    const UInt32 n = std::min(inFrames - i, mTapLength - mTapFill);
    Float32* out = mTapBlock.get() + mTapFill;
    if (mContributions == 1) {
      std::memcpy(out, accumulator + i, sizeof(Float32) * n);  // x / 1 is x
    } else if (std::has_single_bit(mContributions)) {
      // Dividing by a power of two is multiplying by its exact reciprocal: the same
      // correctly rounded value, without a division per sample.
      const Float32 reciprocal = 1.0f / contributions;
      for (UInt32 j = 0; j < n; ++j) out[j] = accumulator[i + j] * reciprocal;
    } else {
      for (UInt32 j = 0; j < n; ++j) out[j] = accumulator[i + j] / contributions;
    }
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

void KantorixUnit::CallTapCallback() {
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
