// The demo phrase made as it plays, a render call's stretch at a time, so that the first
// render call need not wait for the whole 20 s to be synthesised. The samples are those of
// synthesizeDemoPhrase: the scale comes from the voice's peak, known beforehand at the common
// rates (knownDemoVoicePeak). [render thread, after construction]
#pragma once

#include "DemoPhrase.h"
#include "InputSource.h"

#include <memory>

class DemoPhraseStream final : public InputSource {
 public:
  // `voicePeak`: knownDemoVoicePeak(rate).
  DemoPhraseStream(double rate, uint32_t channels, double voicePeak);

  uint64_t frames() const override { return voice_.frames(); }
  uint32_t channels() const override { return channels_; }
  const float* next(uint32_t count) override;

 private:
  DemoVoice voice_;
  uint32_t channels_;
  double scale_;
  std::unique_ptr<double[]> mono_;        // one call's voice
  std::unique_ptr<float[]> interleaved_;  // one call's frames
};

// The demo as an input: made as it plays at the common rates, else made whole first.
std::unique_ptr<InputSource> demoPhraseInput(double rate, uint32_t channels);
