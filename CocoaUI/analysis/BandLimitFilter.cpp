#include "BandLimitFilter.h"

#include <cmath>

namespace kantorix::analysis {

namespace {

// Butterworth sections by the bilinear transform with the corner prewarped, so that the
// corner stays at its frequency at every rate.
struct Coefficients {
  double b0, b1, b2, a1, a2;
};

Coefficients lowPass(double sampleRate, double corner, double q) {
  const double k = std::tan(M_PI * corner / sampleRate);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  const double b0 = k * k * norm;
  return {b0, 2.0 * b0, b0, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
}

Coefficients highPass(double sampleRate, double corner, double q) {
  const double k = std::tan(M_PI * corner / sampleRate);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  return {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
}

// The pole pairs' Q of Butterworth filters: 1 / (2 cos((2i + 1) pi / 2n)).
double butterworthQ(int order, int pair) {
  return 1.0 / (2.0 * std::cos((2.0 * pair + 1.0) * M_PI / (2.0 * order)));
}

// Below this a state word is flushed to zero: a decaying tail would otherwise end in
// subnormal numbers, which are slow on most processors.
constexpr double kTiny = 1e-30;

}  // namespace

bool BandLimitFilter::design(double sampleRate) { return design(sampleRate, kHighPassHz, kLowPassHz, 4); }

bool BandLimitFilter::design(double sampleRate, double highPassHz, double lowPassHz, int lowPassOrder) {
  mSampleRate = sampleRate;
  mSectionCount = 0;
  mSections = {};
  mGain = 1;
  if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate)) return false;
  if (!(highPassHz > 0 && lowPassHz > highPassHz && lowPassHz < 0.45 * sampleRate)) return false;
  if (lowPassOrder != 2 && lowPassOrder != 4) return false;
  auto put = [this](const Coefficients& c) {
    Section& s = mSections[static_cast<std::size_t>(mSectionCount++)];
    s.middle = c.b1 / c.b0;  // exactly +-2: b1 is 2 b0 or -2 b0
    s.a1 = c.a1;
    s.a2 = c.a2;
    mGain *= c.b0;
  };
  put(highPass(sampleRate, highPassHz, butterworthQ(2, 0)));
  for (int pair = 0; pair < lowPassOrder / 2; ++pair)
    put(lowPass(sampleRate, lowPassHz, butterworthQ(lowPassOrder, pair)));
  return true;
}

void BandLimitFilter::reset() {
  for (Section& s : mSections) s.x1 = s.x2 = s.y1 = s.y2 = 0;
}

namespace {

// One section's state and coefficients as plain values, so that a block's worth of work
// keeps them in registers.
struct Lane {
  double m, a1, a2, x1, x2, y1, y2;
  // What depends only on earlier samples is summed first, and the feedback on y1 comes
  // last, so that a sample waits on its input for an addition and on the sample before for
  // a multiplication and a subtraction: short chains that overlap from sample to sample.
  // m is +-2, so m x1 is exact.
  double step(double v) {
    const double y = (v + ((x2 + m * x1) - a2 * y2)) - a1 * y1;
    x2 = x1, x1 = v, y2 = y1, y1 = y;
    return y;
  }
};

template <class Section>
Lane laneOf(const Section& s) {
  return {s.middle, s.a1, s.a2, s.x1, s.x2, s.y1, s.y2};
}

template <class Section>
void keep(Section& s, const Lane& l) {
  s.x1 = l.x1, s.x2 = l.x2, s.y1 = l.y1, s.y2 = l.y2;
}

}  // namespace

void BandLimitFilter::process(float* samples, std::size_t count) {
  if (mSectionCount == 0 || samples == nullptr) return;
  std::array<Section, 3> s = mSections;
  const int n = mSectionCount;
  Lane h = laneOf(s[0]), l1 = laneOf(s[1]), l2 = laneOf(s[2]);
  if (n == 3) {
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = static_cast<float>(l2.step(l1.step(h.step(samples[i]))) * mGain);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = static_cast<float>(l1.step(h.step(samples[i])) * mGain);
  }
  keep(s[0], h);
  keep(s[1], l1);
  keep(s[2], l2);
  for (int k = 0; k < n; ++k) {
    Section& q = s[static_cast<std::size_t>(k)];
    // A NaN or infinite sample would stay in the state for good: start again from silence.
    if (!std::isfinite(q.x1) || !std::isfinite(q.x2) || !std::isfinite(q.y1) || !std::isfinite(q.y2)) {
      reset();
      return;
    }
    for (double* w : {&q.x1, &q.x2, &q.y1, &q.y2})
      if (std::fabs(*w) < kTiny) *w = 0;
  }
  mSections = s;
}

}  // namespace kantorix::analysis
