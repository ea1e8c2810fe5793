// Small helpers the AUBase source files share.
#ifndef KANTORIX_AUSDK_AUBASEHELPERS_H
#define KANTORIX_AUSDK_AUBASEHELPERS_H

#include <AudioUnit/AudioUnit.h>

#include <cstring>

namespace ausdk_detail {

inline bool IsIOScope(AudioUnitScope scope) {
  return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
}

inline bool IsKnownScope(AudioUnitScope scope) { return scope <= kAudioUnitScope_Group; }

// A property value of exactly sizeof(T) bytes; anything else is -50.
template <class T>
OSStatus ReadValue(const void* inData, UInt32 inDataSize, T& out) {
  if (inData == nullptr || inDataSize != sizeof(T)) return kAudio_ParamError;
  std::memcpy(&out, inData, sizeof(T));
  return noErr;
}

template <class T>
void WriteValue(void* outData, const T& value) {
  std::memcpy(outData, &value, sizeof(T));
}

}  // namespace ausdk_detail

#endif
