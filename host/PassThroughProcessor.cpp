/*
 * Copies each input channel's samples to the output unchanged and reports success.
 */
#include "AudioProcessor.h"

bool PassThroughProcessor::process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) {
  for (uint32_t c = 0; c < input.channels(); ++c)
    for (uint32_t i = 0; i < frames; ++i) output.at(i, c) = input.at(i, c);
  return true;
}
