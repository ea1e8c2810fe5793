// Float32 linear PCM stream descriptions for the tests.
#ifndef KANTORIX_TESTS_EFFECT_STREAMFORMAT_H
#define KANTORIX_TESTS_EFFECT_STREAMFORMAT_H

#include <AudioUnit/AudioUnit.h>

inline AudioStreamBasicDescription FloatFormat(Float64 inSampleRate, UInt32 inChannels, bool inInterleaved) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = inSampleRate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | (inInterleaved ? 0U : UInt32(kAudioFormatFlagIsNonInterleaved));
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = inChannels;
  f.mBitsPerChannel = 32;
  f.mBytesPerFrame = inInterleaved ? 4 * inChannels : 4;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}

// A four-character code, 'abcd' without the multi-character literal.
constexpr OSType FourCC(const char (&inCode)[5]) {
  return (OSType(UInt8(inCode[0])) << 24) | (OSType(UInt8(inCode[1])) << 16) | (OSType(UInt8(inCode[2])) << 8) |
         OSType(UInt8(inCode[3]));
}

#endif
