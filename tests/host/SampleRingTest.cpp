// The ring between the render thread and the file writer: a writer thread pushes numbered
// samples in uneven frames while the reader pops them; every sample must arrive once, in
// order, and a full ring must refuse whole frames rather than split one. Run under
// ThreadSanitizer too.
#include "SampleRing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(SampleRing, WriterAndReaderThreadsKeepEverySampleInOrder) {
  constexpr size_t kFrameSize = 3;
  constexpr size_t kTotal = 3 * 400000;
  SampleRing ring(kFrameSize * 1000);
  std::thread writer([&] {
    std::vector<float> chunk(kFrameSize * 700);
    size_t next = 0, round = 0;
    while (next < kTotal) {
      size_t frames = 1 + (round++ * 7919) % 700;
      size_t n = std::min(frames * kFrameSize, kTotal - next);
      for (size_t i = 0; i < n; ++i) chunk[i] = static_cast<float>((next + i) % 1000003);
      size_t pushed = ring.push(chunk.data(), n, kFrameSize);
      ASSERT_EQ(pushed % kFrameSize, 0u);
      next += pushed;
      if (pushed < n) std::this_thread::yield();
    }
  });
  std::vector<float> got(kFrameSize * 512);
  size_t expected = 0;
  bool inOrder = true;
  while (expected < kTotal) {
    size_t n = ring.pop(got.data(), got.size());
    for (size_t i = 0; i < n; ++i)
      inOrder = inOrder && got[i] == static_cast<float>((expected + i) % 1000003);
    expected += n;
    if (n == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.available(), 0u);
}

TEST(SampleRing, AFullRingTakesWholeFramesOnly) {
  SampleRing ring(10);
  std::vector<float> samples(12, 1.0f);
  EXPECT_EQ(ring.push(samples.data(), 12, 4), 8u) << "room for 10 samples holds two 4-sample frames";
  EXPECT_EQ(ring.push(samples.data(), 4, 4), 0u);
  EXPECT_EQ(ring.available(), 8u);
}

}  // namespace
