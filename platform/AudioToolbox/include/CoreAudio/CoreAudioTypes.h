// The sample, buffer and time-stamp types that every Audio Unit call passes around.
#ifndef KANTORIX_COREAUDIO_COREAUDIOTYPES_H
#define KANTORIX_COREAUDIO_COREAUDIOTYPES_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

// Stream formats. Only linear PCM exists here.
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

enum { kAudioFormatLinearPCM = 0x6C70636D /* 'lpcm' */ };

enum {
  kAudioFormatFlagIsFloat = (1U << 0),
  kAudioFormatFlagIsBigEndian = (1U << 1),
  kAudioFormatFlagIsSignedInteger = (1U << 2),
  kAudioFormatFlagIsPacked = (1U << 3),
  kAudioFormatFlagIsAlignedHigh = (1U << 4),
  kAudioFormatFlagIsNonInterleaved = (1U << 5),
  kAudioFormatFlagIsNonMixable = (1U << 6),
  kAudioFormatFlagsAreAllClear = 0x80000000U,

  kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
  kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian,
  kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger,
  kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
  kLinearPCMFormatFlagIsAlignedHigh = kAudioFormatFlagIsAlignedHigh,
  kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved,
  kLinearPCMFormatFlagIsNonMixable = kAudioFormatFlagIsNonMixable,
  // Fixed-point samples keep the number of fraction bits in these flag bits.
  kLinearPCMFormatFlagsSampleFractionShift = 7,
  kLinearPCMFormatFlagsSampleFractionMask = (0x3FU << kLinearPCMFormatFlagsSampleFractionShift),
  kLinearPCMFormatFlagsAreAllClear = kAudioFormatFlagsAreAllClear,

  // This machine is little-endian.
  kAudioFormatFlagsNativeEndian = 0,
  kAudioFormatFlagsNativeFloatPacked =
      kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked,
  // 8.24 fixed point: signed 32-bit integers with 24 fraction bits.
  kAudioFormatFlagsAudioUnitFixed824 = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagsNativeEndian |
                                       kAudioFormatFlagIsPacked |
                                       (24U << kLinearPCMFormatFlagsSampleFractionShift),
  kAudioFormatFlagsAudioUnitCanonical = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved,
  kAudioFormatFlagsCanonical = kAudioFormatFlagsNativeFloatPacked
};

typedef Float32 AudioSampleType;
typedef Float32 AudioUnitSampleType;
typedef SInt32 AudioUnitFixed824SampleType;

typedef struct AudioStreamBasicDescription {
  Float64 mSampleRate;  // frames per second
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;  // of one buffer: all channels when interleaved, one when not
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
} AudioStreamBasicDescription;

typedef struct AudioBuffer {
  UInt32 mNumberChannels;  // interleaved channels in this buffer
  UInt32 mDataByteSize;
  void* mData;
} AudioBuffer;

typedef struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];  // really mNumberBuffers long; see KXAudioBufferListSize
} AudioBufferList;

// Bytes an AudioBufferList with n buffers occupies.
#define KXAudioBufferListSize(n) \
  (offsetof(AudioBufferList, mBuffers) + ((size_t)(n) > 0 ? (size_t)(n) : (size_t)1) * sizeof(AudioBuffer))

typedef struct SMPTETime {
  SInt16 mSubframes;
  SInt16 mSubframeDivisor;
  UInt32 mCounter;
  UInt32 mType;
  UInt32 mFlags;
  SInt16 mHours;
  SInt16 mMinutes;
  SInt16 mSeconds;
  SInt16 mFrames;
} SMPTETime;

enum {
  kAudioTimeStampSampleTimeValid = (1U << 0),
  kAudioTimeStampHostTimeValid = (1U << 1),
  kAudioTimeStampRateScalarValid = (1U << 2),
  kAudioTimeStampWordClockTimeValid = (1U << 3),
  kAudioTimeStampSMPTETimeValid = (1U << 4),
  kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid
};

typedef struct AudioTimeStamp {
  Float64 mSampleTime;
  UInt64 mHostTime;
  Float64 mRateScalar;
  UInt64 mWordClockTime;
  SMPTETime mSMPTETime;
  UInt32 mFlags;
  UInt32 mReserved;
} AudioTimeStamp;

CF_EXTERN_C_END

#endif
