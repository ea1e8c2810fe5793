// Output to a file: the render thread pushes into a ring, the main thread drains the ring
// into a SafeAudioFileWriter, which shows the file under its name only once committed.
#pragma once

#include "SafeAudioFileWriter.h"
#include "SampleRing.h"
#include "StreamFormat.h"

#include <cstdint>
#include <string>
#include <vector>

class FileOutput {
 public:
  // The ring holds `capacityFrames` frames. Throws HostError when the file cannot be made.
  FileOutput(const std::string& path, const StreamFormat& format, uint64_t capacityFrames);

  SampleRing* ring() { return &ring_; }
  // [main thread] Writes whatever the render thread has pushed. Throws HostError.
  void drain();
  // [main thread] Drains, then renames the complete file into place. Throws HostError.
  void commit();
  const std::string& path() const { return writer_.path(); }
  const SafeAudioFileWriter& writer() const { return writer_; }

 private:
  uint32_t channels_;
  SafeAudioFileWriter writer_;
  SampleRing ring_;
  std::vector<float> scratch_;
};
