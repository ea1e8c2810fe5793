// Elements (parameters, formats, buffers) and scopes.
#include "AUScopeElement.h"

#include <cstring>

#include "AUBase.h"
#include "AUInputElement.h"
#include "CAException.h"

// Holds the state behind a unit's scopes: parameter values, stream formats, sample buffers and the
// source of each input. Parameters live in a map under a mutex, and setting an unknown id adds it,
// after which HasParameter and GetParameter find it. An I/O element owns its samples and lays a
// buffer list over them; AllocateBuffer has to come before PrepareBuffer can hand out memory. An
// input's source is published through an atomic pointer, so PullInput reads it without taking a
// lock.
void AUElement::SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue) {
  std::lock_guard<std::mutex> guard(mParametersLock);
  mParameters[inID] = inValue;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID inID) const {
  std::lock_guard<std::mutex> guard(mParametersLock);
  auto it = mParameters.find(inID);
  // An id that was never set is an error, not 0; callers that can't accept an exception should ask
  // HasParameter first.
  if (it == mParameters.end()) throw CAException(kAudioUnitErr_InvalidParameter);
  return it->second;
}

bool AUElement::HasParameter(AudioUnitParameterID inID) const {
  std::lock_guard<std::mutex> guard(mParametersLock);
  return mParameters.count(inID) != 0;
}

UInt32 AUElement::GetNumberOfParameters() const {
  std::lock_guard<std::mutex> guard(mParametersLock);
  return static_cast<UInt32>(mParameters.size());
}

std::vector<AudioUnitParameterID> AUElement::GetParameterList() const {
  // Returns a copy, so the caller can walk the ids and call GetParameter, which takes this same
  // lock, without deadlock.
  std::lock_guard<std::mutex> guard(mParametersLock);
  std::vector<AudioUnitParameterID> ids;
  ids.reserve(mParameters.size());
  for (const auto& [id, value] : mParameters) ids.push_back(id);
  return ids;
}

AUIOElement::AUIOElement(AUBase* inAudioUnit) : AUElement(inAudioUnit) {
  mStreamFormat = AudioStreamBasicDescription{};
  mStreamFormat.mSampleRate = kAUDefaultSampleRate;
  mStreamFormat.mFormatID = kAudioFormatLinearPCM;
  mStreamFormat.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
  mStreamFormat.mBytesPerPacket = sizeof(Float32);
  mStreamFormat.mFramesPerPacket = 1;
  // Non-interleaved, so a frame in one buffer is a single Float32 of 4 bytes although there are
  // two channels.
  mStreamFormat.mBytesPerFrame = sizeof(Float32);
  mStreamFormat.mChannelsPerFrame = 2;
  mStreamFormat.mBitsPerChannel = 32;
  // Room for the largest list up front, so laying it out never allocates.
  mBufferListStorage.assign(KXAudioBufferListSize(kAUMaxChannels), 0);
}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& inFormat) {
  // Only the format changes. The sample memory keeps its size until the next AllocateBuffer, which
  // takes the channel count from the new format.
  mStreamFormat = inFormat;
  return noErr;
}

void AUIOElement::AllocateBuffer(UInt32 inMaxFrames) {
  mMaxFrames = inMaxFrames;
  // Four bytes a sample is enough for every format the base accepts.
  std::vector<Float32> samples(std::size_t(inMaxFrames) * NumberChannels(), 0.0f);
  mSamples.swap(samples);
  // The list must be laid out again because its pointers led into the memory just swapped out. For
  // 512 frames of stereo the new store holds 1024 floats, or 4096 bytes.
  LayOutBufferList(0, true);
}

void AUIOElement::DeallocateBuffer() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<Float32>().swap(mSamples);
  mMaxFrames = 0;
}

void AUIOElement::LayOutBufferList(UInt32 inFrames, bool inWithData) KX_NONBLOCKING {
  auto& list = GetBufferList();
  const UInt32 channels = NumberChannels();
  const bool interleaved = IsInterleaved();
  const UInt32 bytesPerFrame = mStreamFormat.mBytesPerFrame;
  list.mNumberBuffers = interleaved ? 1 : channels;
  auto* base = reinterpret_cast<unsigned char*>(mSamples.data());
  for (UInt32 i = 0; i < list.mNumberBuffers; ++i) {
    AudioBuffer& buffer = list.mBuffers[i];
    buffer.mNumberChannels = interleaved ? channels : 1;
    buffer.mDataByteSize = inFrames * bytesPerFrame;
    // Buffers are spaced by mMaxFrames, not inFrames, so a channel stays at the same address for
    // slices of different length. With 512 frames at most and 4 bytes a frame, channel 1 starts at
    // byte 2048 even when 100 frames are asked for and mDataByteSize is 400. inFrames must not
    // exceed mMaxFrames.
    buffer.mData = (inWithData && base) ? base + std::size_t(i) * mMaxFrames * bytesPerFrame : nullptr;
  }
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 inFrames) KX_NONBLOCKING {
  LayOutBufferList(inFrames, true);
  return GetBufferList();
}

AudioBufferList& AUIOElement::PrepareNullBuffer(UInt32 inFrames) KX_NONBLOCKING {
  // The sizes are filled in but the data pointers are null, which leaves the memory for someone
  // else to supply.
  LayOutBufferList(inFrames, false);
  return GetBufferList();
}

AUElement* AUScope::SafeGetElement(UInt32 inIndex) const {
  AUElement* element = GetElement(inIndex);
  if (element == nullptr) throw CAException(kAudioUnitErr_InvalidElement);
  return element;
}

AUInputElement::~AUInputElement() = default;

void AUInputElement::Publish(std::unique_ptr<Source> inSource) {
  std::lock_guard<std::mutex> guard(mRetiredLock);
  Source* raw = inSource.get();
  // Earlier sources stay in mSources, because a render in progress may still be using the one it
  // loaded. A null source disconnects the input and adds nothing.
  if (raw) mSources.push_back(std::move(inSource));
  // The release store pairs with the acquire loads below: whoever sees the pointer also sees the
  // filled-in fields. A source must therefore not be changed once published.
  mSource.store(raw, std::memory_order_release);
}

void AUInputElement::SetInputCallback(AURenderCallback inProc, void* inRefCon) {
  if (inProc == nullptr) {
    Publish(nullptr);
    return;
  }
  auto source = std::make_unique<Source>();
  // A source carries either a callback or a connection; the other half is zeroed, and PullInput
  // decides by sourceAudioUnit.
  source->callback = AURenderCallbackStruct{inProc, inRefCon};
  source->connection = AudioUnitConnection{};
  Publish(std::move(source));
}

void AUInputElement::SetConnection(const AudioUnitConnection& inConnection) {
  if (inConnection.sourceAudioUnit == nullptr) {
    Publish(nullptr);
    return;
  }
  auto source = std::make_unique<Source>();
  source->callback = AURenderCallbackStruct{};
  source->connection = inConnection;
  Publish(std::move(source));
}

AURenderCallbackStruct AUInputElement::GetInputCallback() const {
  const Source* source = mSource.load(std::memory_order_acquire);
  // Empty both when nothing is connected and when the input is fed by another unit.
  return source ? source->callback : AURenderCallbackStruct{};
}

AudioUnitConnection AUInputElement::GetConnection() const {
  const Source* source = mSource.load(std::memory_order_acquire);
  return source ? source->connection : AudioUnitConnection{};
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags,
                                   const AudioTimeStamp& inTimeStamp, AudioUnitElement inElement,
                                   UInt32 inNumberFrames, AudioBufferList& ioBuffers) KX_NONBLOCKING {
  // Loaded once for the whole pull, so a source replaced meanwhile can't mix the old callback with
  // the new context.
  const Source* source = mSource.load(std::memory_order_acquire);
  if (source == nullptr) return kAudioUnitErr_NoConnection;
  if (source->connection.sourceAudioUnit != nullptr)
    return AudioUnitRender(source->connection.sourceAudioUnit, &ioActionFlags, &inTimeStamp,
                           source->connection.sourceOutputNumber, inNumberFrames, &ioBuffers);
  // inputProc can't be null here: both setters publish no source at all when given a null callback
  // or unit.
  return source->callback.inputProc(source->callback.inputProcRefCon, &ioActionFlags, &inTimeStamp, inElement,
                                    inNumberFrames, &ioBuffers);
}
