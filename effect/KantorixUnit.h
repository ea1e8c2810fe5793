// KantorixUnit: the effect's Audio Unit. It passes its input through, taps the average of
// its distinct input channels in blocks of sampleRate/22 frames for the editor, and mixes a
// faded reference tone into its output on request. The nine parameters only hold the
// editor's settings; the render path reads none of them.
#ifndef KANTORIX_EFFECT_KANTORIXUNIT_H
#define KANTORIX_EFFECT_KANTORIXUNIT_H

#include <AUSDK/AUEffectBase.h>

#include <AUSDK/KXNonblocking.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "KantorixContract.h"
#include "TapSum.h"

class KantorixUnit : public AUEffectBase {
 public:
  explicit KantorixUnit(AudioComponentInstance inComponentInstance);
  ~KantorixUnit() override;

  OSStatus Version() override;
  OSStatus Initialize() override;
  OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                           UInt32& outDataSize, Boolean& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                       void* outData) override;
  OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                       const void* inData, UInt32 inDataSize) override;
  OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                            AudioUnitParameterInfo& outParameterInfo) override;
  OSStatus RestoreState(CFPropertyListRef inData) override;
  OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    CFArrayRef* outStrings) override;
  bool SupportsTail() override { return true; }
  AUKernelBase* NewKernel() override;

  // The per-channel processing object: passes its channel through, adds it to the unit's
  // mono accumulator and mixes the tone. The last channel's kernel also ends the pass.
  class TunerKernel : public AUKernelBase {
   public:
    explicit TunerKernel(KantorixUnit* inUnit);
    ~TunerKernel() override = default;

    // Not on the render thread: the host resets, initializes and uninitializes elsewhere.
    void Reset() override;
    // [render thread]
    void Process(const Float32* inSource, Float32* inDestination, UInt32 inFramesToProcess, UInt32 inStride,
                 bool& ioSilence) KX_NONBLOCKING override;
    virtual void ResetTone();

    // For tests and the benchmark: the fade state.
    Float64 Phase() const { return mPhase; }
    UInt32 RampPosition() const { return mRampPosition; }
    UInt32 RampLength() const { return mRampLength; }
    UInt32 HoldLength() const { return mHoldLength; }

   private:
    KantorixUnit& Unit() const;
    // Returns the counter candidate: C + frames when the tone was mixed, else C.
    UInt32 MixTone(const Float32* inSource, Float32* inDestination, UInt32 inFrames, UInt32 inStride,
                   Float32 inFrequency, bool inFirstInThisDestination, UInt32 inCounter) KX_NONBLOCKING;

    Float64 mPhase = 0.0;      // radians, never wrapped
    UInt32 mRampPosition = 0;  // samples, 0 ... mRampLength
    UInt32 mRampLength = 0;    // samples: sampleRate / 10
    UInt32 mHoldLength = 0;    // samples: sampleRate * 0.7
  };

  // The requested tone together with the number of writes that produced it. One word, so
  // that the render thread's automatic 0 Hz write can be a compare-and-swap that loses to
  // any write that lands while a pass is under way.
  struct ToneRequest {
    Float32 frequency;  // Hz; below 20 means no tone
    UInt32 writes;      // counts every store, wraps
  };

  // What tests and the benchmark look at (all [render thread] state; read them only while
  // no render is under way).
  UInt32 TapLength() const { return mTapLength; }
  UInt32 TapFill() const { return mTapFill; }
  UInt32 ToneCounter() const { return mToneCounter.load(std::memory_order_acquire); }
  UInt32 AccumulatorCapacity() const { return mAccumulatorCapacity; }
  bool HasAccumulator() const { return mAccumulatorInUse; }

 private:
  friend class TunerKernel;

  // The tap setup: an empty block of sampleRate * (1/22) frames. Allocates; never called on
  // the render thread in steady state (construction and Reset only).
  void SetUpTap();
  // Storage for the most frames a pass may carry, so that a change of frame count between
  // passes never allocates on the render thread.
  void ReserveAccumulator();
  // [render thread] The last kernel's end-of-pass steps, in order: the tone's automatic
  // stop, the pass's tap into the tap block, the tone counter.
  void EndPass(UInt32 inLastRampPosition, UInt32 inCounterCandidate) KX_NONBLOCKING;
  void StopFinishedTone(UInt32 inLastRampPosition) KX_NONBLOCKING;
  void DeliverPassTap() KX_NONBLOCKING;
  void StoreToneCounter(UInt32 inCounterCandidate) KX_NONBLOCKING;
  // [render thread] Where the tap block's next frame goes when its sample is inSample (a
  // whole mono channel). A block that is about to start is first placed in its storage so
  // that its frames lie on the same 32-byte boundaries as the input's samples, and so, for
  // an aligned input, as the output's: stores that cross a cache line cost twice. (The
  // multichannel paths gained nothing measurable from it and keep the block where it is.)
  Float32* TapBlockAt(const Float32* inSample) KX_NONBLOCKING;
  // [render thread] A whole mono pass-through pass (BeginPass done): one loop copies the
  // input to the output and into the tap block, handing over each full block, with the
  // end-of-pass steps around it. The same output, tap blocks and calls as the general path,
  // without its lists. False, and nothing done, for what only that path handles (a stride,
  // no frames, more frames than the storage, an output that overlaps the input in part).
  bool PassMonoThrough(const Float32* inSource, Float32* inDestination, UInt32 inFrames, UInt32 inStride,
                       UInt32 inRampPosition, UInt32 inCounter) KX_NONBLOCKING;
  // The editor's callback is foreign code: the render thread calls it, but what it does is
  // the editor's to keep real-time safe.
  void CallTapCallback() KX_NONBLOCKING;
  // [render thread] Step 1 of a kernel whose input buffer counts: its channel is added to
  // the pass's sum; the last channel's sum, then complete, goes straight into the tap block
  // as far as the block reaches, and the rest waits in the accumulator for the end of pass.
  // The adding is put off while it can be (see DeferTapChannel).
  // Returns whether this kernel's channel is already in the output (see TapAhead).
  bool TapChannel(const Float32* inSource, Float32* inDestination, UInt32 inFrames, UInt32 inStride,
                  UInt32 inChannel, bool inLastChannel, bool inPassThrough) KX_NONBLOCKING;
  // [render thread] Kernel 0 of an interleaved pass-through: copies the whole buffer and
  // averages all of its channels in one read of the input, ahead of the other kernels,
  // which then only confirm that they are those channels. Returns whether it did.
  bool TapAhead(const Float32* inSource, Float32* inDestination, UInt32 inFrames,
                UInt32 inStride) KX_NONBLOCKING;
  // [render thread] Whether this kernel is the next channel of TapAhead's buffer: then it
  // is counted without adding anything (its samples are averaged and copied already).
  // Inline: for a pass over eight interleaved channels, seven kernels end here.
  bool ConfirmTapAhead(const Float32* inSource, const Float32* inDestination, UInt32 inFrames,
                       UInt32 inStride, UInt32 inChannel, bool inLastChannel,
                       bool inPassThrough) KX_NONBLOCKING {
    if (!mTapAhead || !inPassThrough || inChannel != mDeferredCount || inFrames != mDeferredFrames ||
        inStride != mDeferredStride || inSource != mDeferredSources[0] + inChannel ||
        inDestination != mAheadDestination + inChannel) {
      return false;
    }
    mAccumulatorInUse = true;
    ++mDeferredCount;
    if (inLastChannel) FinishTapAhead();
    return true;
  }
  // [render thread] The last channel confirmed: the averages stand, or (a pass that counted
  // other buffers too) the confirmed channels are added as the kernels would have.
  void FinishTapAhead() KX_NONBLOCKING;
  // [render thread] Puts the channel on the list of buffers to add later, instead of adding
  // it now, when it can join the list; otherwise the list is added first (returns false).
  bool DeferTapChannel(const Float32* inSource, UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING;
  // [render thread] End of pass: the listed buffers' averages in one loop straight into the
  // tap block (handing over each full block); false, and nothing done, when no single loop
  // fits the list (then it is added to the accumulator instead).
  bool DeliverDeferredTap() KX_NONBLOCKING;
  // [render thread] The list's averages are written: the first inTapFrames into the tap
  // block, the rest of the pass's inFrames into the accumulator; the list is then empty.
  void AveragesWritten(UInt32 inFrames, UInt32 inTapFrames) KX_NONBLOCKING;
  // [render thread] The listed buffers into the accumulator, in their order, exactly as each
  // kernel would have added its own; the list is then empty.
  void AddDeferredTap() KX_NONBLOCKING;
  // [render thread] Before a kernel writes inSamples samples from inDestination on: a listed
  // buffer it would change is added first, so the tap always sees the input as it came.
  void BeforeWrite(const Float32* inDestination, std::size_t inSamples) KX_NONBLOCKING;
  // [render thread] Frames [inFrom, inTo) of the pass into the tap block, in runs that end
  // where a block does, handing over each full block: inWrite(frame, count) writes count
  // frames at mTapBlock + mTapFill. Nothing without a block (a length of 0).
  template <class Write>
  void FillTapBlocks(UInt32 inFrom, UInt32 inTo, const Write& inWrite) KX_NONBLOCKING;
  // [render thread] The averages of mAccumulator[inFrom, inTo) into the tap block, handing
  // over each full block.
  void DeliverFromAccumulator(UInt32 inFrom, UInt32 inTo) KX_NONBLOCKING;
  // [render thread] Pass-through of an interleaved channel. The first channel's kernel copies
  // the whole interleaved buffer at once (the same bytes the per-channel copies would
  // write); the others then find their channel already copied. Returns whether this
  // channel's samples are in place.
  bool CopyInterleavedPassThrough(UInt32 inChannel, const Float32* inSource, Float32* inDestination,
                                  UInt32 inFrames, UInt32 inStride) KX_NONBLOCKING;
  // [main thread] After a pointer store: returns once no call with the old pointers runs.
  void WaitForCallbackToReturn();

  // [render thread] Pass bookkeeping done by the first kernel of every pass; also reads the
  // tone frequency for the whole pass (nothing on the render thread can change it between
  // the kernels of one pass: the automatic stop and the callback come after the last one).
  void BeginPass() KX_NONBLOCKING {
    const ToneRequest request = mToneFrequency.load(std::memory_order_acquire);
    if (request.writes != mToneWritesSeen) {
      mToneCounter.store(0, std::memory_order_relaxed);
      mToneWritesSeen = request.writes;
    }
    // The value GetProperty would give, from the load just made: no virtual call per pass.
    mPassFrequency = request.frequency;
  }
  Float32 ReadToneFrequency();                   // any thread
  void StoreToneFrequency(Float32 inFrequency);  // [main thread] an outside write

  // The tap, touched only by the kernels on the render thread and by construction / Reset /
  // Initialize, which the host never runs during a render.
  std::unique_ptr<Float32[]> mAccumulator;  // mAccumulatorCapacity values
  UInt32 mAccumulatorCapacity = 0;
  UInt32 mAccumulatorLength = 0;   // frames of the current pass
  bool mAccumulatorInUse = false;  // "exists": false after Reset until the next pass
  bool mTapOverflow = false;       // a pass longer than the storage: its tap is dropped
  UInt32 mContributions = 0;
  // The channel count of the initialized unit: kernels exist only while initialized, and
  // the formats cannot change then. Saves the element lookup on every kernel call.
  UInt32 mChannelCount = 0;
  // The tap block lies in mTapStorage, which has kTapSlack words more than a block: a block
  // may start at any of the first kTapSlack words, chosen when it starts (see TapBlockAt).
  static constexpr UInt32 kTapSlack = 8;
  std::unique_ptr<Float32[]> mTapStorage;
  Float32* mTapBlock = nullptr;
  UInt32 mTapLength = 0;  // frames
  UInt32 mTapFill = 0;    // frames, below mTapLength between passes
  const Float32* mLastSource = nullptr;
  const Float32* mLastDestination = nullptr;
  // mAccumulator holds this pass's sum so far (else it counts as zeros: the next channel
  // stores instead of adding, so no pass clears it).
  bool mAccumulatorHoldsSum = false;
  // This pass's first mTapPassFrames averages are in the tap block already (behind
  // mTapFill), put there by the last channel's kernel or by TapAhead; the rest of the pass
  // is in mAccumulator from there on.
  bool mTapPassWritten = false;
  UInt32 mTapPassFrames = 0;
  // The interleaved buffer the first channel's kernel copied whole in this pass.
  const Float32* mCopiedSource = nullptr;
  Float32* mCopiedDestination = nullptr;
  UInt32 mCopiedFrames = 0;
  // The tone frequency read by the first kernel of the pass.
  Float32 mPassFrequency = 0.0f;
  // Counted input buffers of this pass not added yet, in kernel order: the end of the pass
  // averages them all in one loop, each average written once (a channel at a time would write the
  // sum once per channel). All have the same frames and stride; [mDeferredLow,
  // mDeferredHigh) covers their samples. Empty whenever the accumulator holds a sum.
  const Float32* mDeferredSources[kTapMaxChannelsAtOnce] = {};
  UInt32 mDeferredCount = 0;
  UInt32 mDeferredFrames = 0;
  UInt32 mDeferredStride = 0;
  const Float32* mDeferredLow = nullptr;
  const Float32* mDeferredHigh = nullptr;
  // The accumulator's frames behind the tap block's part hold averages, not sums.
  bool mAccumulatorHoldsAverages = false;
  // TapAhead's pass: the list holds every channel of one interleaved buffer, already
  // averaged (and copied to mAheadDestination); mDeferredCount of them have confirmed.
  // A kernel that is not the next of them ends this; the confirmed part stays listed.
  bool mTapAhead = false;
  Float32* mAheadDestination = nullptr;
  UInt32 mAheadTapFrames = 0;

  // [main thread writes, render thread reads] The editor's callback. Stores and the render
  // thread's loads are seq_cst, paired with mCallbackCalls below: a setter that changed a
  // pointer waits for the call under way (if any) to finish before it returns, so no call
  // with the old pointers runs after it. The render thread never waits.
  std::atomic<TapCallback> mCallback{nullptr};
  std::atomic<void*> mCallbackUserData{nullptr};
  // Odd while a callback may be running: incremented before the pointers are loaded and
  // after the call returns.
  std::atomic<UInt32> mCallbackCalls{0};
  // The thread inside the callback, so that a callback clearing the pointers on the render
  // thread does not wait for itself.
  std::atomic<std::thread::id> mCallbackThread{};

  // [main thread writes, render thread reads and writes] The tone. Outside writes store
  // {frequency, writes + 1} and the counter 0; the render thread's own end-of-pass stores
  // take effect only if no outside write came in since the pass began.
  std::atomic<ToneRequest> mToneFrequency{ToneRequest{0.0f, 0}};
  std::atomic<UInt32> mToneCounter{0};  // samples of tone since the last write
  // [render thread] The write count the counter belongs to; a different count at the start
  // of a pass means a write's counter reset may have been overwritten, so it is redone.
  UInt32 mToneWritesSeen = 0;
};

static_assert(std::atomic<KantorixUnit::ToneRequest>::is_always_lock_free,
              "the tone request must be one lock-free word");

#endif
