// Property and parameter calls on a live unit, each call's selector, ID, scope, element,
// size and bytes taken from the input; now and then the unit is initialised, rendered and
// reset, so the calls meet it in each state.
#include "FuzzSupport.h"

#include <cstring>
#include <vector>

namespace {

struct Input {
  const uint8_t* p;
  size_t left;
  template <typename T>
  T take() {
    T v{};
    const size_t n = left < sizeof v ? left : sizeof v;
    std::memcpy(&v, p, n);
    p += n;
    left -= n;
    return v;
  }
};

// Properties whose values hold pointers or hand out retained objects (state, callbacks,
// connections, CF names and strings, the editor's location): bytes from the input would be
// wild pointers or leaks by the caller, not hostile values. Their own targets cover the state.
bool carriesPointers(AudioUnitPropertyID id) {
  switch (id) {
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_SetRenderCallback:
    case kAudioUnitProperty_FactoryPresets:
    case kAudioUnitProperty_HostCallbacks:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_CocoaUI:
    case kAudioUnitProperty_ParameterStringFromValue:
    case kAudioUnitProperty_ParameterClumpName:
    case kAudioUnitProperty_ParameterIDName:
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_FastDispatch:
    case kAudioUnitProperty_IconLocation:
    case kAudioUnitProperty_AUHostIdentifier:
    case kAudioUnitProperty_MIDIOutputCallbackInfo:
    case kAudioUnitProperty_MIDIOutputCallback:
    case kAudioUnitProperty_InputSamplesInOutput:
    case kAudioUnitProperty_ClassInfoFromDocument:
      return true;
    default:
      return id >= 64000;  // the vendor range: ours carry pointers (the tap callback)
  }
}

OSStatus renderOnce(AudioUnit unit) {
  static float samples[2][512];
  struct {
    AudioBufferList list;
    AudioBuffer second;
  } buffers{};
  buffers.list.mNumberBuffers = 2;
  for (int c = 0; c < 2; ++c) {
    AudioBuffer& b = c == 0 ? buffers.list.mBuffers[0] : buffers.second;
    b.mNumberChannels = 1;
    b.mDataByteSize = sizeof samples[c];
    b.mData = samples[c];
  }
  AudioTimeStamp stamp{};
  stamp.mFlags = kAudioTimeStampSampleTimeValid;
  AudioUnitRenderActionFlags flags = 0;
  return AudioUnitRender(unit, &flags, &stamp, 0, 512, &buffers.list);
}

OSStatus silence(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                 AudioBufferList* io) {
  for (UInt32 i = 0; i < io->mNumberBuffers; ++i)
    if (io->mBuffers[i].mData) std::memset(io->mBuffers[i].mData, 0, io->mBuffers[i].mDataByteSize);
  return noErr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AudioUnit unit = nullptr;
  if (AudioComponentInstanceNew(kxfuzz::kantorixComponent(), &unit) != noErr) return 0;
  AURenderCallbackStruct input{silence, nullptr};
  AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input,
                       sizeof input);
  Input in{data, size};
  std::vector<uint8_t> buffer;
  for (int calls = 0; in.left > 0 && calls < 64; ++calls) {
    const uint8_t selector = in.take<uint8_t>() % 6;
    // Small IDs reach the unit's own properties and parameters far more often.
    const AudioUnitPropertyID id = in.take<uint8_t>() % 2 ? in.take<uint8_t>() : in.take<uint32_t>();
    const AudioUnitScope scope = in.take<uint8_t>() % 6;
    const AudioUnitElement element = in.take<uint8_t>() % 4;
    const UInt32 length = in.take<uint16_t>() % 1024;
    const bool pointers = carriesPointers(id);
    buffer.assign(length + 8, 0);
    for (UInt32 i = 0; i < length && in.left > 0; ++i) buffer[i] = in.take<uint8_t>();
    switch (selector) {
      case 0: {
        UInt32 got = length;
        if (!pointers) AudioUnitGetProperty(unit, id, scope, element, buffer.data(), &got);
        break;
      }
      case 1: {
        UInt32 infoSize = 0;
        Boolean writable = false;
        AudioUnitGetPropertyInfo(unit, id, scope, element, &infoSize, &writable);
        break;
      }
      case 2:
        if (!pointers) AudioUnitSetProperty(unit, id, scope, element, buffer.data(), length);
        break;
      case 3: {
        AudioUnitParameterValue value = 0;
        AudioUnitGetParameter(unit, id, scope, element, &value);
        break;
      }
      case 4: {
        AudioUnitParameterValue value;
        std::memcpy(&value, buffer.data(), sizeof value);
        AudioUnitSetParameter(unit, id, scope, element, value, 0);
        break;
      }
      default:
        if (AudioUnitInitialize(unit) == noErr) {
          renderOnce(unit);
          AudioUnitReset(unit, kAudioUnitScope_Global, 0);
        }
        break;
    }
  }
  AudioComponentInstanceDispose(unit);
  return 0;
}
