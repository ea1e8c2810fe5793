// A minimal host: one KantorixAU instance created through AudioToolbox with the chosen entry
// point, fed from buffers the test fills, rendered with AudioUnitRender.
#ifndef KANTORIX_TESTS_EFFECT_HOSTRIG_H
#define KANTORIX_TESTS_EFFECT_HOSTRIG_H

#include <AUHost/AUHost.h>

#include <memory>
#include <vector>

#include "KantorixContract.h"

// The component as the test registers it in-process (the unit linked directly): one
// registration with the factory, one with the Component Manager entry.
AudioComponent KantorixComponentForTests(KXEntryKind inKind);

struct HostLayout {
  Float64 sampleRate = 44100.0;
  UInt32 channels = 2;
  bool interleaved = false;
  UInt32 maxFrames = 4096;
  // Hand the same input buffer to every channel (non-interleaved only).
  bool sharedInput = false;
};

class HostRig {
 public:
  HostRig(AudioComponent inComponent, KXEntryKind inKind, const HostLayout& inLayout,
          bool inInitialize = true);
  ~HostRig();
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  AudioUnit Unit() const { return mUnit.get(); }
  OSStatus CreationStatus() const { return mCreationStatus; }

  // Input sample of channel c at frame k of the next render (non-interleaved layout; for
  // interleaved the rig interleaves it).
  std::vector<std::vector<Float32>>& Input() { return mInput; }
  // Renders `frames` frames from Input() into Output(); the status of AudioUnitRender.
  OSStatus Render(UInt32 inFrames);
  Float32 Output(UInt32 inChannel, UInt32 inFrame) const;

  OSStatus SetTone(Float32 inFrequency);
  Float32 Tone() const;
  OSStatus SetCallback(TapCallback inCallback, void* inUserData);

 private:
  HostLayout mLayout;
  auhost::Unit mUnit;
  std::unique_ptr<auhost::Renderer> mRenderer;
  OSStatus mCreationStatus = noErr;
  std::vector<std::vector<Float32>> mInput;  // per channel
  std::vector<Float32> mInterleavedInput;
  std::vector<std::vector<Float32>> mOutput;  // per buffer
  std::vector<const Float32*> mInputPointers;
  std::vector<Float32*> mOutputPointers;
};

#endif
