/*
 * Allocates a render call's zeroed samples, channels times frames in either layout, and words a
 * format for messages, such as "48000 Hz, 2 channels, non-interleaved".
 */
#include "StreamBuffer.h"

#include <cstdio>

StreamBuffer::StreamBuffer(const StreamFormat& format, uint32_t capacityFrames)
    : channels_(format.channels),
      interleaved_(format.interleaved),
      capacity_(capacityFrames),
      storage_(size_t(format.channels) * capacityFrames, 0.0f) {}

std::string StreamFormat::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "%g Hz, %u channel%s, %s", rate, channels, channels == 1 ? "" : "s",
                interleaved ? "interleaved" : "non-interleaved");
  return text;
}
