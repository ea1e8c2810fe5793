#include "BandLimitFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Eight lanes per instruction where the processor has AVX2, four elsewhere; the loader picks
// the version once. Not in the sanitizer builds: their runtimes are not ready when the loader
// runs the picking function.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KANTORIX_SANITIZER_BUILD)
#define KX_FILTER_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_FILTER_LOOP
#endif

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

// The cascade's group map, by running the sections (in double, transposed direct form II:
// y = b0 x + s1, s1 = b1 x - a1 y + s2, s2 = b2 x - a2 y) over one group from one unit of
// input or of state at a time.
BandLimitFilter::GroupMap mapOf(const Coefficients* sections, int count) {
  constexpr int kGroup = static_cast<int>(BandLimitFilter::kGroup);
  constexpr int kWords = static_cast<int>(BandLimitFilter::kStateWords);
  BandLimitFilter::GroupMap map{};
  for (int column = 0; column < kGroup + kWords; ++column) {
    double x[kGroup] = {};
    double state[kWords] = {};  // each section's s1 and s2 in turn
    if (column < kGroup)
      x[column] = 1;
    else
      state[column - kGroup] = 1;
    for (int j = 0; j < kGroup; ++j) {
      double v = x[j];
      for (int s = 0; s < count; ++s) {
        const Coefficients& c = sections[s];
        double& s1 = state[2 * s];
        double& s2 = state[2 * s + 1];
        const double y = c.b0 * v + s1;
        s1 = c.b1 * v - c.a1 * y + s2;
        s2 = c.b2 * v - c.a2 * y;
        v = y;
      }
      map.output[column][j] = static_cast<float>(v);
    }
    for (int w = 0; w < kWords; ++w) map.next[column][w] = static_cast<float>(state[w]);
  }
  return map;
}

// Below this a state word is flushed to zero: a decaying tail would otherwise end in
// subnormal numbers, which are slow on most processors.
constexpr float kTiny = 1e-30f;

// Everything the vector loop calls is inlined into it, so that each version of the loop
// passes its vectors in its own registers (and the note GCC gives on passing vectors between
// functions built for different processors does not apply).
#define KX_IN_LOOP [[gnu::always_inline]] inline
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

typedef float Lanes __attribute__((vector_size(BandLimitFilter::kGroup * sizeof(float))));

KX_IN_LOOP Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The sum over k < 8 of column[k] * value[k], in pairs so that the additions form short
// chains. Every value comes from memory, where spreading it over the lanes comes with loading
// it; taking single lanes out of a vector register instead costs a shuffle or more each.
KX_IN_LOOP Lanes fromInputs(const float (*column)[BandLimitFilter::kGroup], const float* value) {
  const auto c = [column](int k) { return load(column[k]); };
  const Lanes s0 = c(0) * value[0] + c(1) * value[1];
  const Lanes s1 = c(2) * value[2] + c(3) * value[3];
  const Lanes s2 = c(4) * value[4] + c(5) * value[5];
  const Lanes s3 = c(6) * value[6] + c(7) * value[7];
  return (s0 + s1) + (s2 + s3);
}

// `inputs` plus the sum over the six state words, whose lanes are spread from the register
// that holds them: the state is what the next group waits for, and a round trip through
// memory (a vector store, then single-word loads) is slower than the shuffles. Its products
// meet the inputs' sum within two additions.
KX_IN_LOOP Lanes withState(const float (*column)[BandLimitFilter::kGroup], const Lanes& w,
                           const Lanes& inputs) {
  const auto c = [column](int k) { return load(column[k]); };
#define KX_LANE(i) __builtin_shufflevector(w, w, i, i, i, i, i, i, i, i)
  const Lanes s0 = c(0) * KX_LANE(0) + c(1) * KX_LANE(1);
  const Lanes s1 = c(2) * KX_LANE(2) + c(3) * KX_LANE(3);
  const Lanes s2 = c(4) * KX_LANE(4) + c(5) * KX_LANE(5);
#undef KX_LANE
  static_assert(BandLimitFilter::kStateWords == 6);
  return (s0 + s1) + (s2 + inputs);
}

// Filters `groups` groups of eight from `in` to `out` (which may be the same), advancing
// `state`. Only the state carries from one group to the next: the inputs' part of each sum
// does not wait on it and can be ready before the state is.
KX_FILTER_LOOP void filterGroups(const BandLimitFilter::GroupMap& map, const float* in, float* out,
                                 std::size_t groups, BandLimitFilter::State& state) {
  constexpr std::size_t kGroup = BandLimitFilter::kGroup;
  Lanes past = load(state.data());
  for (std::size_t g = 0; g < groups; ++g) {
    const float* x = in + g * kGroup;
    const Lanes y = withState(map.output + kGroup, past, fromInputs(map.output, x));
    past = withState(map.next + kGroup, past, fromInputs(map.next, x));
    std::memcpy(out + g * kGroup, &y, sizeof y);
  }
  std::memcpy(state.data(), &past, sizeof past);
}

}  // namespace

bool BandLimitFilter::design(double sampleRate) { return design(sampleRate, kHighPassHz, kLowPassHz, 4); }

bool BandLimitFilter::design(double sampleRate, double highPassHz, double lowPassHz, int lowPassOrder) {
  mSampleRate = sampleRate;
  mSectionCount = 0;
  mMap = {};
  reset();
  if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate)) return false;
  if (!(highPassHz > 0 && lowPassHz > highPassHz && lowPassHz < 0.45 * sampleRate)) return false;
  if (lowPassOrder != 2 && lowPassOrder != 4) return false;
  Coefficients sections[3];
  sections[0] = highPass(sampleRate, highPassHz, butterworthQ(2, 0));
  int count = 1;
  for (int pair = 0; pair < lowPassOrder / 2; ++pair)
    sections[count++] = lowPass(sampleRate, lowPassHz, butterworthQ(lowPassOrder, pair));
  mMap = mapOf(sections, count);
  mSectionCount = count;
  return true;
}

void BandLimitFilter::reset() {
  mState = {};
  mPending = {};
  mPendingCount = 0;
}

void BandLimitFilter::process(float* samples, std::size_t count) {
  if (mSectionCount == 0 || samples == nullptr) return;
  // The group in progress is filtered again from its start, with what it has so far and
  // zeros after; an output depends only on the inputs up to its own, so the outputs already
  // given come out the same, and the state moves on only once the group is whole.
  auto partial = [this](float* at, std::size_t n) {
    std::copy_n(at, n, mPending.begin() + static_cast<long>(mPendingCount));
    std::array<float, kGroup> out;
    State state = mState;
    filterGroups(mMap, mPending.data(), out.data(), 1, state);
    std::copy_n(out.begin() + static_cast<long>(mPendingCount), n, at);
    mPendingCount += n;
    if (mPendingCount == kGroup) {
      mState = state;
      mPending = {};
      mPendingCount = 0;
    }
  };
  std::size_t done = 0;
  if (mPendingCount > 0) {
    done = std::min(count, kGroup - mPendingCount);
    partial(samples, done);
  }
  const std::size_t groups = (count - done) / kGroup;
  filterGroups(mMap, samples + done, samples + done, groups, mState);
  done += groups * kGroup;
  if (done < count) partial(samples + done, count - done);

  // A NaN or infinite sample would stay in the state for good: start again from silence.
  const auto finite = [](float w) { return std::isfinite(w); };
  if (!std::all_of(mState.begin(), mState.end(), finite) ||
      !std::all_of(mPending.begin(), mPending.end(), finite)) {
    reset();
    return;
  }
  for (float& w : mState)
    if (std::fabs(w) < kTiny) w = 0;
}

}  // namespace kantorix::analysis
