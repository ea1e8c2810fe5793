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
double butterworthQ(int order, int pair) { return 1.0 / (2.0 * std::cos((2.0 * pair + 1.0) * M_PI / (2.0 * order))); }

// Below this a state word is flushed to zero: a decaying tail would otherwise end in
// subnormal numbers, which are slow on most processors.
constexpr double kTiny = 1e-30;

}  // namespace

bool BandLimitFilter::design(double sampleRate) { return design(sampleRate, kHighPassHz, kLowPassHz, 4); }

bool BandLimitFilter::design(double sampleRate, double highPassHz, double lowPassHz, int lowPassOrder) {
    mSampleRate = sampleRate;
    mSectionCount = 0;
    mSections = {};
    if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate)) return false;
    if (!(highPassHz > 0 && lowPassHz > highPassHz && lowPassHz < 0.45 * sampleRate)) return false;
    if (lowPassOrder != 2 && lowPassOrder != 4) return false;
    auto put = [this](const Coefficients& c) {
        Section& s = mSections[static_cast<std::size_t>(mSectionCount++)];
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
    };
    put(highPass(sampleRate, highPassHz, butterworthQ(2, 0)));
    for (int pair = 0; pair < lowPassOrder / 2; ++pair) put(lowPass(sampleRate, lowPassHz, butterworthQ(lowPassOrder, pair)));
    return true;
}

void BandLimitFilter::reset() {
    for (Section& s : mSections) s.z1 = s.z2 = 0;
}

void BandLimitFilter::process(float* samples, std::size_t count) {
    if (mSectionCount == 0 || samples == nullptr) return;
    // Sections in registers for the whole block; written back at the end.
    std::array<Section, 3> s = mSections;
    const int n = mSectionCount;
    for (std::size_t i = 0; i < count; ++i) {
        double v = samples[i];
        for (int k = 0; k < n; ++k) {
            Section& q = s[static_cast<std::size_t>(k)];
            const double y = q.b0 * v + q.z1;
            q.z1 = q.b1 * v - q.a1 * y + q.z2;
            q.z2 = q.b2 * v - q.a2 * y;
            v = y;
        }
        samples[i] = static_cast<float>(v);
    }
    for (int k = 0; k < n; ++k) {
        Section& q = s[static_cast<std::size_t>(k)];
        // A NaN or infinite sample would stay in the state for good: start again from silence.
        if (!std::isfinite(q.z1) || !std::isfinite(q.z2)) {
            reset();
            return;
        }
        if (std::fabs(q.z1) < kTiny) q.z1 = 0;
        if (std::fabs(q.z2) < kTiny) q.z2 = 0;
        mSections[static_cast<std::size_t>(k)].z1 = q.z1;
        mSections[static_cast<std::size_t>(k)].z2 = q.z2;
    }
}

}  // namespace kantorix::analysis
