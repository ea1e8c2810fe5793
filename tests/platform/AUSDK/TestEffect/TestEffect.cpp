// A pass-through effect for testing the base classes: its kernel copies input to output
// and records every call, so tests can see what the base did and in which order.
#include <AUSDK/AUSDK.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "TestEffectProtocol.h"

namespace {

class TestEffect;

// Constructions under way and the most seen at once (the open lock should keep it at 1).
std::atomic<UInt32> gConstructing{0};
std::atomic<UInt32> gMaxConstructing{0};

// Kernels of one unit share its log through a borrowed pointer. The log is a member of TestEffect,
// so Reset and Process must not run once that unit's members are gone.
class RecordingKernel : public AUKernelBase {
 public:
  // The environment is read once, here, so a later change to the variable leaves existing kernels
  // as they are. Any value switches the fault on, even an empty one, because the test is for null.
  RecordingKernel(AUEffectBase* unit, TestEffectLog* log)
      : AUKernelBase(unit), mLog(log), mWrongOutput(std::getenv("KX_TEST_EFFECT_WRONG_OUTPUT") != nullptr) {}

  void Reset() override {
    // A reset has no buffers, so the pointers, the two sizes and the silence flag are fillers;
    // kind and channel are what counts.
    mLog->Add(TestEffectCall{kCallReset, GetChannel(), nullptr, nullptr, 0, 0, false});
  }

  using AUKernelBase::Process;
  // Logs the arguments before touching the output, and leaves ioSilence as it came. Samples are
  // stride apart: 3 frames at stride 2 use indexes 0, 2 and 4.
  void Process(const Float32* src, Float32* dst, UInt32 frames, UInt32 stride, bool& ioSilence) override {
    mLog->Add(TestEffectCall{kCallProcess, GetChannel(), src, dst, frames, stride, ioSilence});
    // In place, the samples are already where they belong. The wrong-output step below still runs
    // then, so the fault shows with shared buffers too.
    if (src != dst)
      for (UInt32 k = 0; k < frames; ++k) dst[std::size_t(k) * stride] = src[std::size_t(k) * stride];
    // A faulty effect for the validator to catch: every output sample off by a little.
    if (mWrongOutput)
      for (UInt32 k = 0; k < frames; ++k) dst[std::size_t(k) * stride] += 1.0f / 1024;
  }

 private:
  TestEffectLog* mLog;
  bool mWrongOutput;
};

class TestEffect : public AUEffectBase {
 public:
  explicit TestEffect(AudioComponentInstance instance) : AUEffectBase(instance, true) {
    // fetch_add gives the count before this construction, hence the + 1: a second thread arriving
    // while the first sleeps gets 1 + 1 = 2.
    const UInt32 now = gConstructing.fetch_add(1) + 1;
    UInt32 seen = gMaxConstructing.load();
    // A failed exchange reloads seen, so the loop ends once this count is stored or another thread
    // has stored one at least as high.
    while (now > seen && !gMaxConstructing.compare_exchange_weak(seen, now)) {}
    // Long enough for another thread to arrive if nothing kept it out.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    // Must come before the throw below, or a failed construction would stay counted as under way
    // and raise later maxima.
    gConstructing.fetch_sub(1);
    if (std::getenv("KX_TEST_EFFECT_FAIL_CONSTRUCT")) throw std::bad_alloc();
    // The global element has to exist before the SetParameter calls, which store their values in
    // it.
    CreateElements();
    // These two values match the defaults GetParameterInfo reports, 1 and 0.5; change them
    // together.
    SetParameter(0, 1.0f);
    SetParameter(1, 0.5f);
  }

  OSStatus Version() override { return kTestEffectVersion; }
  bool SupportsTail() override { return true; }
  AUKernelBase* NewKernel() override {
    // The && keeps the counter still until kPlainFailKernels is set. From then on the first kernel
    // is made and later ones throw: with two channels, the second fails while the first already
    // has its kernel. The counter is not reset.
    if (mPlain == kPlainFailKernels && ++mKernelsMade > 1) throw std::bad_alloc();  // fails part-way
    return new RecordingKernel(this, &mLog);
  }

  OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                            AudioUnitParameterInfo& info) override {
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global || id > 1) return kAudioUnitErr_InvalidParameter;
    // The names are constant CFSTR strings, so false tells the host not to release them.
    FillInParameterName(info, id == 0 ? CFSTR("First") : CFSTR("Second"), false);
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0;
    info.maxValue = 2;
    info.defaultValue = id == 0 ? 1.0f : 0.5f;
    return noErr;
  }

  // The custom ids are answered in the global scope alone; in another scope they go to the base
  // class like an id unknown here.
  OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32& size, Boolean& writable) override {
    if (scope == kAudioUnitScope_Global) {
      switch (id) {
        case kTestEffectProperty_Log:
          size = sizeof(TestEffectLog*);
          writable = false;
          return noErr;
        case kTestEffectProperty_Throw:
          size = sizeof(UInt32);
          writable = true;
          return noErr;
        case kTestEffectProperty_Plain:
          size = sizeof(UInt32);
          writable = true;
          return noErr;
        case kTestEffectProperty_MaxConcurrentConstructions:
        case kTestEffectProperty_InstanceType:
          size = sizeof(UInt32);
          writable = false;
          return noErr;
      }
    }
    return AUEffectBase::GetPropertyInfo(id, scope, element, size, writable);
  }

  OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* data) override {
    if (scope == kAudioUnitScope_Global) {
      if (id == kTestEffectProperty_Log) {
        // Hands out the log's address, not a copy, so the reader sees records added later and must
        // not use the pointer after the unit is gone.
        TestEffectLog* log = &mLog;
        std::memcpy(data, &log, sizeof log);
        return noErr;
      }
      if (id == kTestEffectProperty_Plain) {
        std::memcpy(data, &mPlain, sizeof mPlain);
        return noErr;
      }
      if (id == kTestEffectProperty_MaxConcurrentConstructions || id == kTestEffectProperty_InstanceType) {
        const UInt32 value =
            id == kTestEffectProperty_InstanceType ? UInt32(InstanceType()) : gMaxConstructing.load();
        std::memcpy(data, &value, sizeof value);
        return noErr;
      }
      // Write-only: GetPropertyInfo describes it, but there is no value to read back.
      if (id == kTestEffectProperty_Throw) return kAudioUnitErr_InvalidProperty;
    }
    return AUEffectBase::GetProperty(id, scope, element, data);
  }

  OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* data, UInt32 size) override {
    if (scope == kAudioUnitScope_Global &&
        (id == kTestEffectProperty_Throw || id == kTestEffectProperty_Plain)) {
      // Checked before the memcpy, which reads four bytes whatever the caller passed.
      if (size != sizeof(UInt32)) return kAudio_ParamError;
      UInt32 value;
      std::memcpy(&value, data, sizeof value);
      // Returns before the switch, so a stored value of 1 is kept as data and does not throw a
      // CAXException.
      if (id == kTestEffectProperty_Plain) {
        mPlain = value;
        return noErr;
      }
      // A catch clause matches the thrown type without integer conversion, so the OSStatus and
      // SInt16 cases reach different handlers.
      switch (value) {
        case kThrowCAXException:
          throw CAXException("test", kAudioUnitErr_FailedInitialization);
        case kThrowBadAlloc:
          throw std::bad_alloc();
        case kThrowOSStatus:
          throw OSStatus(-12345);
        case kThrowSInt16:
          throw SInt16(-7);
        case kThrowStdException:
          throw std::runtime_error("test");
        case kThrowCAException:
          throw CAException(kAudioUnitErr_CannotDoInCurrentContext);
        case kThrowPositiveSInt16:
          throw SInt16(12);
        default:
          return kAudio_ParamError;
      }
    }
    return AUEffectBase::SetProperty(id, scope, element, data, size);
  }

 private:
  TestEffectLog mLog;
  UInt32 mPlain = 0;
  UInt32 mKernelsMade = 0;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AudioComponentPlugInInterface* KXTestEffectFactory(
    const AudioComponentDescription* desc) {
  return APFactory<TestEffect, AUBaseLookup>::Factory(desc);
}

__attribute__((visibility("default"))) ComponentResult KXTestEffectEntry(ComponentParameters* params,
                                                                         void* storage) {
  // Checked first because both paths below read params.
  if (params == nullptr) return kAudio_ParamError;
  if (params->what == kComponentOpenSelect) {
    return CatchingExceptions([&] {
      // Both objects live until the lambda ends, so the constructor and PostConstructor run under
      // the lock and with the Component Manager kind set.
      ComponentInitLocker lock;
      ComponentInstanceKindScope kind(ComponentBase::kComponentMgrInstance);
      auto instance = reinterpret_cast<ComponentInstance>(params->params[0]);
      auto* unit = new TestEffect(instance);
      // The constructor has finished by now, so nothing else would free the unit if
      // PostConstructor throws. The storage is set after this, so a failed open leaves no pointer
      // to a deleted unit.
      try {
        unit->PostConstructor();
      } catch (...) {
        delete unit;
        throw;
      }
      // The storage travels as void* and later calls cast it back to AUBase*, so it has to be
      // converted to AUBase* before it is stored.
      SetComponentInstanceStorage(instance, static_cast<AUBase*>(unit));
    });
  }
  return ComponentEntryDispatch(params, static_cast<AUBase*>(storage));
}

}  // extern "C"
