/*
 * Moves audio through the processor in calls whose sizes come from the schedule. renderCall()
 * makes one call and renderSpan() as many as fill a span; both trim the size to the frames left
 * and hand it to renderOne(). That fills the input buffer from the source or the live pointers,
 * runs the processor, copies the result to the caller's channels and the ring, and only then
 * advances the counters and perhaps sets finished_. One thread at a time may render, since
 * position_, the schedule and the buffers have no lock.
 */
#include "RenderEngine.h"

#include <algorithm>
#include <cstring>

RenderEngine::RenderEngine(const StreamFormat& format, FrameSchedule schedule, AudioProcessor& processor,
                           const AudioClip* clip, SampleRing* ring, uint64_t limitFrames)
    : RenderEngine(format, schedule, processor, clip ? new ClipSource(*clip) : nullptr, ring, limitFrames) {
  // The delegated constructor has stored the new ClipSource as a plain pointer; from here the
  // engine owns it. A null clip leaves both pointers null, which means live input.
  ownSource_.reset(source_);
}

RenderEngine::RenderEngine(const StreamFormat& format, FrameSchedule schedule, AudioProcessor& processor,
                           InputSource* source, SampleRing* ring, uint64_t limitFrames)
    : format_(format),
      schedule_(schedule),
      processor_(processor),
      source_(source),
      ring_(ring),
      totalFrames_(source ? std::min<uint64_t>(source->frames(), limitFrames) : limitFrames),
      input_(format, FrameSchedule::kMaxFrames),
      output_(format, FrameSchedule::kMaxFrames),
      interleaved_(new float[size_t(FrameSchedule::kMaxFrames) * format.channels]()) {
  // An empty input is finished from the start, so no render call is made for it.
  if (totalFrames_ == 0) finished_.store(true, std::memory_order_release);
}

void RenderEngine::renderCall() {
  if (finished()) return;
  uint32_t frames = schedule_.next();
  // With 1000 frames in all and 900 done, a scheduled 256 becomes 100.
  if (totalFrames_ != kUnlimited)
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, totalFrames_ - position_));
  renderOne(frames, nullptr, nullptr, 0);
}

void RenderEngine::renderSpan(uint32_t frames, const float* const* in, float* const* out) {
  uint32_t done = 0;
  while (done < frames && !finished()) {
    // Cut to the room left in the span: for 1000 frames and scheduled sizes of 512, the calls take
    // 512 and then 488.
    uint32_t n = std::min(schedule_.next(), frames - done);
    if (totalFrames_ != kUnlimited)
      n = static_cast<uint32_t>(std::min<uint64_t>(n, totalFrames_ - position_));
    renderOne(n, in, out, done);
    done += n;
  }
  if (out && done < frames)
    for (uint32_t c = 0; c < format_.channels; ++c)
      if (out[c]) std::memset(out[c] + done, 0, size_t(frames - done) * sizeof(float));
}

void RenderEngine::renderOne(uint32_t frames, const float* const* in, float* const* out, uint32_t offset) {
  const uint32_t channels = format_.channels;
  if (source_) {
    const float* src = source_->next(frames);
    const uint32_t stride = source_->channels();
    // The source is interleaved with its own channel count as the stride: with two channels, frame
    // 3, channel 1 is src[7]. It needs at least as many channels as the format.
    for (uint32_t i = 0; i < frames; ++i)
      for (uint32_t c = 0; c < channels; ++c) input_.at(i, c) = src[size_t(i) * stride + c] * inputGain_;
  } else {
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t i = 0; i < frames; ++i)
        input_.at(i, c) = in && in[c] ? in[c][offset + i] * inputGain_ : 0.0f;
  }

  if (!processor_.process(frames, input_, output_)) {
    // A failed call still counts as rendered time: its frames go out as silence, so what follows
    // keeps its place.
    renderFailures_.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t i = 0; i < frames; ++i) output_.at(i, c) = 0.0f;
  }

  if (out) {
    for (uint32_t c = 0; c < channels; ++c)
      if (out[c])
        for (uint32_t i = 0; i < frames; ++i) out[c][offset + i] = output_.at(i, c);
  }
  if (ring_) {
    for (uint32_t i = 0; i < frames; ++i)
      for (uint32_t c = 0; c < channels; ++c) interleaved_[size_t(i) * channels + c] = output_.at(i, c);
    size_t samples = size_t(frames) * channels;
    size_t pushed = ring_->push(interleaved_.get(), samples, channels);
    // push() returns the samples it took. With 512 stereo frames and 1000 of 1024 samples taken,
    // the 24 left over count as 12 dropped frames.
    if (pushed < samples) framesDropped_.fetch_add((samples - pushed) / channels, std::memory_order_relaxed);
  }

  position_ += frames;
  renderCalls_.fetch_add(1, std::memory_order_relaxed);
  framesRendered_.store(position_, std::memory_order_relaxed);
  if (totalFrames_ != kUnlimited && position_ >= totalFrames_)
    finished_.store(true, std::memory_order_release);
}
