// Writes an audio file so that a file under the final name is always complete: the samples
// go to a temporary file in the same folder (KXWholeFile: unnamed where the file system
// allows), which is put into place only by commit(). A writer destroyed without commit() (an
// error, an interrupt) leaves nothing. Main thread only.
#pragma once

#include <CoreFoundation/KXWholeFile.h>

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

class SafeAudioFileWriter {
 public:
  // The format follows the extension: .wav 32-bit float, .flac 24-bit, .ogg Vorbis.
  // Throws HostError for an unknown extension or a folder that cannot take the file.
  SafeAudioFileWriter(std::string path, double rate, uint32_t channels);
  ~SafeAudioFileWriter();
  SafeAudioFileWriter(const SafeAudioFileWriter&) = delete;
  SafeAudioFileWriter& operator=(const SafeAudioFileWriter&) = delete;

  // Interleaved frames. Throws HostError when the disk refuses them.
  void write(const float* interleaved, uint64_t frames);
  // Closes, flushes to disk and renames into place. Throws HostError on failure.
  void commit();

  const std::string& path() const { return path_; }
  uint64_t framesWritten() const { return written_; }
  // Samples beyond full scale that a fixed-point format (FLAC) had to clip, and the largest
  // of them; 0 for the float formats, which keep them.
  uint64_t clippedSamples() const { return clipped_; }
  float clippedPeak() const { return clippedPeak_; }

 private:
  void discard();

  std::string path_;
  KXWholeFile whole_;
  SNDFILE* file_ = nullptr;
  uint32_t channels_;
  uint64_t written_ = 0;
  bool fixedPoint_ = false;
  uint64_t clipped_ = 0;
  float clippedPeak_ = 0;
};

// True for the extensions SafeAudioFileWriter knows.
bool isWritableAudioExtension(const std::string& path);
