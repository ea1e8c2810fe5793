// What sits between the input and the output: the loaded unit, or nothing at all.
#pragma once

#include "StreamBuffer.h"

#include <cstdint>

class AudioProcessor {
 public:
  virtual ~AudioProcessor() = default;
  // [render thread] Renders `frames` frames (at most the buffers' capacity) into `output`
  // from `input`; both have the stream's layout. False when the render failed; the output
  // then holds silence. Allocates nothing, takes no lock.
  virtual bool process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) = 0;
};

// --component none: the output is the input, sample for sample.
class PassThroughProcessor final : public AudioProcessor {
 public:
  bool process(uint32_t frames, const StreamBuffer& input, StreamBuffer& output) override;
};
