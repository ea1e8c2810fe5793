// Reading an input file into memory: the whole input is held, so a long take (an hour's
// rehearsal) must cost its samples once and not pass through a buffer twice its size on the
// way, which would double the memory the host needs at the start of the run.
#include "AudioFileInput.h"
#include "AudioFiles.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AudioFileInput, ALongFileCostsItsSamplesOnceWhileBeingRead) {
  // libsndfile reads in chunks of this many frames; a length that is a whole number of them
  // is a case of its own.
  constexpr uint64_t kChunkFrames = 65536;
  struct Case {
    const char* name;
    unsigned channels;
    uint64_t frames;
    bool pcm16;
  } cases[] = {
      {"mono float", 1, 480000, false},
      {"stereo 16-bit", 2, 240007, true},
      {"whole chunks", 1, 4 * kChunkFrames, false},
  };
  for (const Case& c : cases) {
    AudioClip clip = steadyNote(220, 48000, c.channels, double(c.frames) / 48000);
    clip.frames = c.frames;
    clip.samples.resize(c.frames * c.channels);
    const std::string path = testing::TempDir() + "/kx-read-" + std::to_string(&c - cases) + ".wav";
    writeClip(path, clip, c.pcm16);

    kxtest::allocations::StartCounting();
    const AudioClip read = readAudioFile(path);
    kxtest::allocations::StopCounting();

    ASSERT_EQ(read.frames, c.frames) << c.name;
    if (!c.pcm16) {
      EXPECT_EQ(firstDifference(read, clip), -1) << c.name;
    }
    const size_t samplesBytes = c.frames * c.channels * sizeof(float);
    const size_t bound = samplesBytes + kChunkFrames * c.channels * sizeof(float) + 65536;
    EXPECT_LE(kxtest::allocations::BytesRequested(), bound)
        << c.name << ": " << samplesBytes << " bytes of samples";
  }
}

}  // namespace
