/*
 * Each call synthesises a mono stretch in double, then scales and spreads it into one reused
 * interleaved buffer.
 */
#include "DemoPhraseStream.h"

#include "FrameSchedule.h"

DemoPhraseStream::DemoPhraseStream(double rate, uint32_t channels, double voicePeak)
    : voice_(rate),
      channels_(channels),
      scale_(demoScale(voicePeak)),
      mono_(new double[FrameSchedule::kMaxFrames]),
      interleaved_(new float[size_t(FrameSchedule::kMaxFrames) * channels]) {}

// `count` must not exceed FrameSchedule::kMaxFrames, which sized both buffers; the next call
// overwrites the returned samples.
const float* DemoPhraseStream::next(uint32_t count) {
  voice_.next(mono_.get(), count);
  for (uint32_t i = 0; i < count; ++i)
    spreadDemoSample(mono_[i], scale_, channels_, &interleaved_[size_t(i) * channels_]);
  return interleaved_.get();
}

std::unique_ptr<InputSource> demoPhraseInput(double rate, uint32_t channels) {
  // The rate must match exactly: 44100 streams, 44101 has no known peak, so its scale needs the
  // whole phrase first.
  if (std::optional<double> peak = knownDemoVoicePeak(rate))
    return std::make_unique<DemoPhraseStream>(rate, channels, *peak);
  return std::make_unique<ClipSource>(synthesizeDemoPhrase(rate, channels));
}
