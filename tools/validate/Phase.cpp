/*
 * Tallies the cases of a phase and supplies the sample rates and frame counts to test with.
 */
#include "Phase.h"

#include "KantorixContract.h"

namespace kxv {

// A check stricter than the run's level counts as a case but cannot fail. Failures past the eighth
// are counted without their message.
void PhaseResult::check(bool ok, const std::string& what, int strictness) {
  ++cases_;
  if (ok || strictness > strictness_) return;
  ++failures_;
  if (messages_.size() < 8) messages_.push_back(what);
}

const std::vector<double>& testRates() {
  static const std::vector<double> rates = {8000,  11025,  22050,  44100,    48000,
                                            96000, 192000, 384000, 1234.5678};
  return rates;
}

// `maximum` must be at least 1 for the random pick. Values can repeat.
std::vector<UInt32> testFrameCounts(Context& ctx, UInt32 maximum) {
  // Around one tap block at 44.1 kHz too.
  const UInt32 tap = KantorixTapLength(44100);
  std::vector<UInt32> frames = {0, 1, 63, 64, 137, 512, tap - 1, tap, tap + 1, 4096};
  std::vector<UInt32> kept;
  for (UInt32 f : frames)
    if (f <= maximum) kept.push_back(f);
  kept.push_back(maximum);
  std::uniform_int_distribution<UInt32> pick(1, maximum);
  kept.push_back(pick(ctx.random));
  return kept;
}

}  // namespace kxv
