// What the tests and the test effect bundle agree on: custom properties and the call log.
#ifndef KANTORIX_TESTS_TESTEFFECTPROTOCOL_H
#define KANTORIX_TESTS_TESTEFFECTPROTOCOL_H

#include <AudioUnit/AudioUnit.h>

#include <atomic>

constexpr OSType kTestEffectSubtype = 0x6b787465;       // 'kxte'
constexpr OSType kTestEffectManufacturer = 0x4b78546e;  // 'KxTn'
constexpr UInt32 kTestEffectVersion = 0x00010203;

// Read: the unit's TestEffectLog* (8 bytes).
constexpr AudioUnitPropertyID kTestEffectProperty_Log = 64500;
// Write a UInt32 TestEffectThrow: the unit's SetProperty throws that kind of exception.
constexpr AudioUnitPropertyID kTestEffectProperty_Throw = 64501;
// A UInt32 the unit stores and gives back; kPlainFailKernels makes NewKernel throw bad_alloc.
constexpr AudioUnitPropertyID kTestEffectProperty_Plain = 64502;
constexpr UInt32 kPlainFailKernels = 0xDEAD;

// Read a UInt32: the most constructions of this class that ever ran at the same time.
constexpr AudioUnitPropertyID kTestEffectProperty_MaxConcurrentConstructions = 64503;
// Read a UInt32: the unit's ComponentBase::InstanceType() (0 audio component, 1 Component Manager).
constexpr AudioUnitPropertyID kTestEffectProperty_InstanceType = 64504;

enum TestEffectThrow : UInt32 {
  kThrowCAXException = 1,  // CAXException(-10875)
  kThrowBadAlloc = 2,
  kThrowOSStatus = 3,       // OSStatus -12345
  kThrowSInt16 = 4,         // SInt16 -7
  kThrowStdException = 5,   // std::runtime_error
  kThrowCAException = 6,    // CAException(-10863)
  kThrowPositiveSInt16 = 7  // SInt16 12
};

enum TestEffectCallKind : UInt32 { kCallProcess = 1, kCallReset = 2 };

struct TestEffectCall {
  UInt32 kind;
  UInt32 channel;
  const void* src;
  void* dst;
  UInt32 frames;
  UInt32 stride;
  bool silenceIn;
};

// Filled on the render thread without allocating: a fixed array and an atomic count.
struct TestEffectLog {
  static constexpr UInt32 kCapacity = 4096;
  std::atomic<UInt32> count{0};
  TestEffectCall calls[kCapacity];

  void Add(const TestEffectCall& call) {
    const UInt32 index = count.load(std::memory_order_relaxed);
    if (index >= kCapacity) return;
    calls[index] = call;
    count.store(index + 1, std::memory_order_release);
  }
  void Clear() { count.store(0, std::memory_order_release); }
};

#endif
