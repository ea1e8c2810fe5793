// Float32 linear PCM stream descriptions and four-character codes for the tests: the host
// library's.
#ifndef KANTORIX_TESTS_EFFECT_STREAMFORMAT_H
#define KANTORIX_TESTS_EFFECT_STREAMFORMAT_H

#include <AUHost/AUHost.h>

inline AudioStreamBasicDescription FloatFormat(Float64 inSampleRate, UInt32 inChannels, bool inInterleaved) {
  return auhost::makeFormat(inSampleRate, inChannels, inInterleaved);
}

constexpr OSType FourCC(const char (&inCode)[5]) { return auhost::fourCC(inCode); }

#endif
