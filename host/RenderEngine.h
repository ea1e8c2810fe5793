// The heart of the host: one render call after another on the render thread, each taking
// the next stretch of the input, running the processor on it and handing the output on.
// Who calls it sets the pace: the host's own thread (file or demo input) or the JACK
// process callback. Everything is allocated by the constructor.
#pragma once

#include "AudioClip.h"
#include "AudioProcessor.h"
#include "FrameSchedule.h"
#include "InputSource.h"
#include "SampleRing.h"
#include "StreamBuffer.h"
#include "StreamFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>

class RenderEngine {
 public:
  static constexpr uint64_t kUnlimited = UINT64_MAX;

  // `source` is the input, or null for live input handed to renderSpan(); it outlives the
  // engine. `ring` receives the output interleaved, or is null when the output goes to JACK
  // or nowhere. `limitFrames` ends the run early (kUnlimited: at the end of the input, or
  // never for live input).
  RenderEngine(const StreamFormat& format, FrameSchedule schedule, AudioProcessor& processor,
               InputSource* source, SampleRing* ring, uint64_t limitFrames);
  // The same for a clip held in memory (or null), which outlives the engine.
  RenderEngine(const StreamFormat& format, FrameSchedule schedule, AudioProcessor& processor,
               const AudioClip* clip, SampleRing* ring, uint64_t limitFrames);

  // [render thread] One render call of the schedule's next frame count (fewer at the end).
  void renderCall();
  // [render thread] `frames` frames in as many calls as the schedule gives, reading live input
  // from `in` and writing `out` (one pointer per channel, either may be null). After the end
  // of the input the rest of `out` is silence.
  void renderSpan(uint32_t frames, const float* const* in, float* const* out);

  // [any thread]
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }
  uint64_t renderCalls() const { return renderCalls_.load(std::memory_order_relaxed); }
  uint64_t renderFailures() const { return renderFailures_.load(std::memory_order_relaxed); }
  uint64_t framesDropped() const { return framesDropped_.load(std::memory_order_relaxed); }
  // Frames the run will render in all, or kUnlimited.
  uint64_t totalFrames() const { return totalFrames_; }
  const StreamFormat& format() const { return format_; }

  // [main thread, before rendering] Scales the input by `linear` before the processor (--gain).
  void setInputGain(float linear) { inputGain_ = linear; }

  // [main thread] Asks the render side to stop at its next call.
  void requestStop() { finished_.store(true, std::memory_order_release); }

 private:
  // [render thread] One call of `frames` frames; the output lands at out[c] + offset.
  void renderOne(uint32_t frames, const float* const* in, float* const* out, uint32_t offset);

  StreamFormat format_;
  FrameSchedule schedule_;  // [render thread]
  AudioProcessor& processor_;
  std::unique_ptr<InputSource> ownSource_;  // the clip's, for the second constructor
  InputSource* source_;
  SampleRing* ring_;
  uint64_t totalFrames_;
  uint64_t position_ = 0;                 // [render thread] frames taken from the input so far
  float inputGain_ = 1.0f;                // set before the render side starts
  StreamBuffer input_;                    // [render thread]
  StreamBuffer output_;                   // [render thread]
  std::unique_ptr<float[]> interleaved_;  // [render thread] output on its way to the ring

  // Progress words read by the main thread; relaxed, they are only reported. finished_ is
  // stored with release after the last push into the ring, so a reader that sees it set
  // with acquire also sees every sample.
  std::atomic<uint64_t> framesRendered_{0};
  std::atomic<uint64_t> renderCalls_{0};
  std::atomic<uint64_t> renderFailures_{0};
  std::atomic<uint64_t> framesDropped_{0};
  std::atomic<bool> finished_{false};
};
