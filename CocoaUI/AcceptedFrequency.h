// Which detected pitches the editor shows and counts: C0 to C8, both ends inclusive. The
// detector's float result is widened to double before the comparison, so the float nearest
// a bound may fall just outside it (the float nearest 26.716 lies below 26.716).
#pragma once

inline constexpr double kLowestAcceptedFrequency = 26.716;     // Hz
inline constexpr double kHighestAcceptedFrequency = 4308.669;  // Hz

// NaN is not accepted: every comparison with it is false.
constexpr bool KantorixAcceptsFrequency(double frequency) {
  return frequency >= kLowestAcceptedFrequency && frequency <= kHighestAcceptedFrequency;
}
