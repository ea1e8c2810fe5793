/*
 * Builds the editor's short texts from whole numbers, and tracks an unbroken run of quiet blocks
 * whose length alone decides the hint.
 */
#include "EditorReadouts.h"

#include <charconv>
#include <cstdlib>

namespace kantorix::readouts {

std::string CentsText(int cents) {
  const char* sign = cents < 0 ? "\u2212" : cents > 0 ? "+" : "";
  // Widened before negating, since negating INT_MIN would overflow an int.
  const long long magnitude = cents < 0 ? -static_cast<long long>(cents) : cents;
  return sign + std::to_string(magnitude) + " \u00A2";
}

std::string SoundBackDelayText(int blocks) {
  // to_chars writes a '.' whatever LC_NUMERIC a plug-in host has set (snprintf would not).
  char seconds[32];
  const auto end =
      std::to_chars(seconds, seconds + sizeof seconds, double(blocks) / QuietInputWatch::kBlocksPerSecond,
                    std::chars_format::fixed, 2)
          .ptr;
  return std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " \u00B7 " +
         std::string(seconds, end) + " s";
}

std::string SoundBackThresholdText(int cents) { return std::to_string(cents) + " \u00A2"; }

bool QuietInputWatch::blockArrived(float peak, bool passedGate) {
  // Written as a negated comparison so that a NaN peak also resets the run.
  if (passedGate || !(peak > kSilence)) {
    quietBlocks_ = 0;
  } else if (quietBlocks_ < kBlocksBeforeHint) {
    // Stops at 66 (3 × 22), so long quiet input cannot overflow the counter.
    ++quietBlocks_;
  }
  return showsHint();
}

}  // namespace kantorix::readouts
