// Signals for the detector tests: continuous tones cut into tap-sized blocks.
#ifndef KANTORIX_TESTS_ANALYSIS_TEST_SIGNALS_H
#define KANTORIX_TESTS_ANALYSIS_TEST_SIGNALS_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "KantorixContract.h"

namespace kantorix::analysis::testing {

// A tap block's samples at `sampleRate`, as the effect hands them to the editor.
inline int32_t TapBlockLength(double sampleRate) {
  return static_cast<int32_t>(KantorixTapLength(sampleRate));
}
// One tap block at 44.1 kHz.
inline constexpr int32_t kTapBlock44k1 = static_cast<int32_t>(KantorixTapLength(44100));

// One continuous sine; each call to Next() returns the following block of it.
class SineBlocks {
 public:
  SineBlocks(double sampleRate, double frequency, int32_t blockLength, double amplitude = 0.8,
             double startPhase = 0.3)
      : mSampleRate(sampleRate),
        mFrequency(frequency),
        mBlockLength(blockLength),
        mAmplitude(amplitude),
        mStartPhase(startPhase) {}

  std::vector<float> Next() {
    std::vector<float> block(static_cast<size_t>(mBlockLength));
    for (auto& sample : block) {
      // Phase from the absolute sample index, reduced to cycles first, so long runs
      // keep full precision.
      const double cycles = std::fmod(mFrequency * static_cast<double>(mPosition) / mSampleRate, 1.0);
      sample = static_cast<float>(mAmplitude * std::sin(2.0 * M_PI * cycles + mStartPhase));
      ++mPosition;
    }
    return block;
  }

 private:
  double mSampleRate;
  double mFrequency;
  int32_t mBlockLength;
  double mAmplitude;
  double mStartPhase;
  int64_t mPosition = 0;
};

}  // namespace kantorix::analysis::testing

#endif
