// What the editor shows in words and numbers beside its displays: the cents of the last
// accepted pitch, the sound-back sliders' settings, and whether the input is too quiet to
// analyse. Pure functions and one small counter, so the texts and the moment the hint
// appears can be checked without a window. [main thread]
#pragma once

#include <string>

namespace kantorix::readouts {

// Shown beside the tuning meter while no pitch has been accepted.
inline constexpr const char* kNoCents = "\u2014";
// The line under the note display while the input is too quiet.
inline constexpr const char* kQuietHint = "Input too quiet \u2014 raise the level";

// "−19 ¢", "+3 ¢", "0 ¢": a signed whole number of cents (a true minus sign) and the unit.
std::string CentsText(int cents);
// "10 blocks · 0.45 s": the sound-back delay in tap blocks and in seconds (22 blocks a
// second at any sample rate).
std::string SoundBackDelayText(int blocks);
// "5 ¢": the sound-back threshold.
std::string SoundBackThresholdText(int cents);

// Counts the tap blocks that are neither silent nor loud enough for the detector. Three
// seconds of them in a row ask for the hint; a block that passes the detection gate, a
// silent block or the end of the stream takes it away at once.
class QuietInputWatch {
 public:
  static constexpr int kBlocksPerSecond = 22;
  static constexpr int kBlocksBeforeHint = 3 * kBlocksPerSecond;
  // Peaks at or below this (−60 dBFS) are silence: nobody is singing, nothing to hint.
  static constexpr float kSilence = 0.001f;

  // One block's peak and whether it passed the detection gate; answers whether the hint
  // shows after it.
  bool blockArrived(float peak, bool passedGate);
  void streamStopped() { quietBlocks_ = 0; }
  bool showsHint() const { return quietBlocks_ >= kBlocksBeforeHint; }

 private:
  int quietBlocks_ = 0;
};

}  // namespace kantorix::readouts
