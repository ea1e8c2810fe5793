/*
 * Moves samples from the ring to the file writer in pieces no larger than the scratch buffer.
 */
#include "FileOutput.h"

#include "FrameSchedule.h"

#include <algorithm>

FileOutput::FileOutput(const std::string& path, const StreamFormat& format, uint64_t capacityFrames)
    : channels_(format.channels),
      writer_(path, format.rate, format.channels),
      ring_(static_cast<size_t>(std::max<uint64_t>(capacityFrames, 1)) * format.channels),
      scratch_(size_t(FrameSchedule::kMaxFrames) * format.channels) {}

void FileOutput::drain() {
  // The ring counts samples and the writer frames: 512 stereo samples are 256 frames.
  while (size_t n = ring_.pop(scratch_.data(), scratch_.size()))
    writer_.write(scratch_.data(), n / channels_);
}

void FileOutput::commit() {
  drain();
  writer_.commit();
}
