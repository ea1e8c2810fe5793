// Drives a KantorixUnit's kernels directly, the way the base's render path does: in every
// pass, one Process per channel in channel order, over buffers the test owns. The unit is
// constructed directly (no component instance) and initialized with the given format.
#ifndef KANTORIX_TESTS_EFFECT_KERNELRIG_H
#define KANTORIX_TESTS_EFFECT_KERNELRIG_H

#include <memory>
#include <vector>

#include "KantorixUnit.h"
#include "TestHarnessMayBlock.h"

class KernelRig {
 public:
  KernelRig(Float64 inSampleRate, UInt32 inChannels, UInt32 inMaxFrames = 4096);
  ~KernelRig();

  KantorixUnit& Unit() { return *mUnit; }
  KantorixUnit::TunerKernel& Kernel(UInt32 inChannel) { return *mKernels[inChannel]; }
  UInt32 Channels() const { return UInt32(mKernels.size()); }

  // One render pass. sources/destinations: one pointer per channel; stride as the base
  // passes it (channel count for interleaved buffers, 1 otherwise). Returns the silence
  // flag after the pass, starting from inSilent.
  bool Pass(const std::vector<const Float32*>& inSources, const std::vector<Float32*>& inDestinations,
            UInt32 inFrames, UInt32 inStride = 1, bool inSilent = false);
  // Mono convenience: one non-interleaved channel (the rig must have one channel).
  void PassMono(const Float32* inSource, Float32* outDestination, UInt32 inFrames);

  // Every kernel's Reset, in channel order.
  void Reset();

  OSStatus SetTone(Float32 inFrequency);
  Float32 Tone();
  OSStatus SetCallback(TapCallback inCallback, void* inUserData);

 private:
  std::unique_ptr<KantorixUnit> mUnit;
  std::vector<std::unique_ptr<KantorixUnit::TunerKernel>> mKernels;
};

// Collects every tap block handed to the callback.
struct TapRecorder {
  std::vector<std::vector<Float32>> blocks;
  static void Callback(void* inUserData, const float* inSamples, uint32_t inFrames) {
    KX_TEST_HARNESS_MAY_BLOCK;
    static_cast<TapRecorder*>(inUserData)->blocks.emplace_back(inSamples, inSamples + inFrames);
  }
};

#endif
