#include "UnitProcessor.h"

#include "FrameSchedule.h"
#include "HostError.h"

#include <cstring>

namespace {

AudioStreamBasicDescription describeStream(const StreamFormat& f) {
  AudioStreamBasicDescription d{};
  d.mSampleRate = f.rate;
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
  if (!f.interleaved) d.mFormatFlags |= kAudioFormatFlagIsNonInterleaved;
  d.mChannelsPerFrame = f.channels;
  d.mBitsPerChannel = 32;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = f.interleaved ? 4 * f.channels : 4;
  d.mBytesPerPacket = d.mBytesPerFrame;
  return d;
}

std::string statusText(OSStatus s) { return "status " + std::to_string(s); }

}  // namespace

UnitProcessor::UnitProcessor(const ComponentListing& component, EntryPoint entry, const StreamFormat& format)
    : component_(component), format_(format) {
  const KXEntryKind kind = entry == EntryPoint::factory ? kKXEntryFactory : kKXEntryComponent;
  const char* entryName = entry == EntryPoint::factory ? "factory" : "Component Manager entry";
  OSStatus status = KXAudioComponentInstanceNewWithEntry(component.component, kind, &unit_);
  if (status == kAudio_UnimplementedError)
    throw HostError("the component '" + component.name + "' has no " + entryName);
  if (status != noErr || !unit_)
    throw HostError("cannot create '" + component.name + "' through its " + entryName + " (" + statusText(status) + ")");

  const AudioStreamBasicDescription stream = describeStream(format);
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    status = AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &stream, sizeof stream);
    if (status != noErr)
      throw HostError("the unit refuses the stream " + format.describe() + " (" + statusText(status) + ")");
  }
  UInt32 maxFrames = FrameSchedule::kMaxFrames;
  status = AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                &maxFrames, sizeof maxFrames);
  if (status != noErr) throw HostError("the unit refuses 4096 frames per call (" + statusText(status) + ")");
  AURenderCallbackStruct callback{&UnitProcessor::supplyInput, this};
  status = AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                sizeof callback);
  if (status != noErr) throw HostError("the unit refuses an input callback (" + statusText(status) + ")");

  const UInt32 buffers = format.interleaved ? 1 : format.channels;
  bufferListStorage_.reset(new unsigned char[KXAudioBufferListSize(buffers)]());
  bufferList_ = reinterpret_cast<AudioBufferList*>(bufferListStorage_.get());
  timeStamp_.mFlags = kAudioTimeStampSampleTimeValid;
}

UnitProcessor::~UnitProcessor() {
  if (!unit_) return;
  if (initialized_) AudioUnitUninitialize(unit_);
  AudioComponentInstanceDispose(unit_);
}

void UnitProcessor::initialize() {
  OSStatus status = AudioUnitInitialize(unit_);
  if (status != noErr) throw HostError("the unit fails to initialise (" + statusText(status) + ")");
  initialized_ = true;
}

bool UnitProcessor::process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) {
  const UInt32 buffers = format_.interleaved ? 1 : format_.channels;
  const UInt32 bytes = frames * 4 * (format_.interleaved ? format_.channels : 1);
  bufferList_->mNumberBuffers = buffers;
  for (UInt32 b = 0; b < buffers; ++b) {
    bufferList_->mBuffers[b].mNumberChannels = format_.interleaved ? format_.channels : 1;
    bufferList_->mBuffers[b].mDataByteSize = bytes;
    bufferList_->mBuffers[b].mData = output.channelData(b);
  }
  currentInput_ = &input;
  AudioUnitRenderActionFlags flags = 0;
  OSStatus status = AudioUnitRender(unit_, &flags, &timeStamp_, 0, frames, bufferList_);
  currentInput_ = nullptr;
  timeStamp_.mSampleTime += frames;
  if (status != noErr) {
    OSStatus none = 0;
    firstRenderError_.compare_exchange_strong(none, status, std::memory_order_relaxed);
    return false;
  }
  // A unit may answer with buffers of its own (processing in place on its input, say).
  for (UInt32 b = 0; b < buffers; ++b) {
    void* data = bufferList_->mBuffers[b].mData;
    if (data && data != output.channelData(b)) std::memcpy(output.channelData(b), data, bytes);
  }
  return true;
}

OSStatus UnitProcessor::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                    UInt32 frames, AudioBufferList* data) {
  auto* self = static_cast<UnitProcessor*>(refCon);
  const StreamBuffer* input = self->currentInput_;
  if (!input || !data || frames > input->capacityFrames()) return kAudioUnitErr_CannotDoInCurrentContext;
  const bool interleaved = self->format_.interleaved;
  const UInt32 channels = self->format_.channels;
  const UInt32 bytes = frames * 4 * (interleaved ? channels : 1);
  for (UInt32 b = 0; b < data->mNumberBuffers && b < (interleaved ? 1 : channels); ++b) {
    AudioBuffer& buffer = data->mBuffers[b];
    auto* source = const_cast<float*>(input->channelData(b));
    // A null buffer asks the callback for its own storage; the input buffer is stable
    // for the whole render call.
    if (!buffer.mData) buffer.mData = source;
    else if (buffer.mData != source) std::memcpy(buffer.mData, source, bytes);
    buffer.mDataByteSize = bytes;
  }
  return noErr;
}
