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

// A section's group map, by running its recurrence y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
// (in double) from one unit of input or of the past at a time.
BandLimitFilter::SectionMap mapOf(const Coefficients& c) {
  BandLimitFilter::SectionMap map{};
  constexpr int kGroup = static_cast<int>(BandLimitFilter::kGroup);
  for (int column = 0; column < kGroup + 4; ++column) {
    double x[kGroup] = {};
    double x1 = column == kGroup ? 1 : 0, x2 = column == kGroup + 1 ? 1 : 0;
    double y1 = column == kGroup + 2 ? 1 : 0, y2 = column == kGroup + 3 ? 1 : 0;
    if (column < kGroup) x[column] = 1;
    for (int j = 0; j < kGroup; ++j) {
      const double y = c.b0 * x[j] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
      x2 = x1, x1 = x[j], y2 = y1, y1 = y;
      map.column[column][j] = static_cast<float>(y);
    }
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

typedef int LaneIndex __attribute__((vector_size(sizeof(Lanes))));

// Lane k of `v` in every lane: one instruction with AVX2.
#if defined(__clang__)
#define KX_SPREAD(v, k) __builtin_shufflevector(v, v, k, k, k, k, k, k, k, k)
#else
#define KX_SPREAD(v, k) __builtin_shuffle(v, LaneIndex{k, k, k, k, k, k, k, k})
#endif

KX_IN_LOOP Lanes spread(float f) { return Lanes{f, f, f, f, f, f, f, f}; }

// One section over one group of inputs `x` (in memory: each is read once and spread over
// the lanes as it is read, which costs no vector instruction), with the two inputs and the
// two outputs before the group in every lane. The sums are taken in pairs so that the
// additions form short chains; the output before the group enters last, so that the next
// group waits on this one for a multiplication and two additions.
KX_IN_LOOP Lanes runSection(const BandLimitFilter::SectionMap& map, const float* x, const Lanes& x1,
                            const Lanes& x2, const Lanes& y1, const Lanes& y2) {
  const auto c = [&map](int k) { return load(map.column[k]); };
  const Lanes s0 = c(0) * x[0] + c(4) * x[4];
  const Lanes s1 = c(1) * x[1] + c(5) * x[5];
  const Lanes s2 = c(2) * x[2] + c(6) * x[6];
  const Lanes s3 = c(3) * x[3] + c(7) * x[7];
  const Lanes inputs = ((s0 + s1) + (s2 + s3)) + (c(8) * x1 + c(9) * x2);
  return inputs + (c(11) * y2 + c(10) * y1);
}

// A section's outputs, put where the next section reads them from memory: taking single
// lanes out of a vector register instead costs a shuffle each, which would be most of the
// work.
struct Spilled {
  alignas(sizeof(Lanes)) float lane[BandLimitFilter::kGroup];
};

KX_IN_LOOP void spill(Spilled& to, const Lanes& v) {
  std::memcpy(to.lane, &v, sizeof v);
  asm("" : "+m"(to.lane));  // the compiler may not take the lanes back out of the register
}

// Filters `groups` groups of eight from `in` to `out` (which may be the same) through two or
// three sections, advancing `state`. The sections work one group apart, so that in each turn
// their three chains of arithmetic do not wait on one another: run in turn on one group,
// each section would wait on the one before it, and the processor could not look far enough
// ahead to overlap the groups.
template <int Sections>
KX_IN_LOOP void filterGroupsOf(const BandLimitFilter::SectionMap* maps, const float* in, float* out,
                               std::size_t groups, BandLimitFilter::State& state) {
  constexpr int kLast = static_cast<int>(BandLimitFilter::kGroup) - 1;
  // Each section's two last inputs and two last outputs, spread over the lanes.
  Lanes x1[Sections], x2[Sections], y1[Sections], y2[Sections];
  x1[0] = spread(state[0]), x2[0] = spread(state[1]);
  for (int s = 0; s < Sections; ++s) {
    y1[s] = spread(state[2 + 2 * s]), y2[s] = spread(state[3 + 2 * s]);
    if (s > 0) x1[s] = y1[s - 1], x2[s] = y2[s - 1];
  }
  Spilled between[Sections - 1];  // what a section gave, for the next one in the next turn
  const auto run = [&]<int S>(std::size_t turn) {
    if (turn < static_cast<std::size_t>(S) || turn - S >= groups) return;
    const std::size_t g = turn - S;
    const float* x = S == 0 ? in + g * BandLimitFilter::kGroup : between[S - 1].lane;
    const Lanes y = runSection(maps[S], x, x1[S], x2[S], y1[S], y2[S]);
    x1[S] = spread(x[kLast]), x2[S] = spread(x[kLast - 1]);
    y1[S] = KX_SPREAD(y, kLast), y2[S] = KX_SPREAD(y, kLast - 1);
    if constexpr (S == Sections - 1)
      std::memcpy(out + g * BandLimitFilter::kGroup, &y, sizeof y);
    else
      spill(between[S], y);
  };
  // The last section first: each reads what the one before it gave in the previous turn.
  for (std::size_t turn = 0; turn < groups + Sections - 1; ++turn) {
    if constexpr (Sections == 3) run.template operator()<2>(turn);
    run.template operator()<1>(turn);
    run.template operator()<0>(turn);
  }
  state = {x1[0][0], x2[0][0], y1[0][0], y2[0][0], y1[1][0], y2[1][0], 0, 0};
  if constexpr (Sections == 3) state[6] = y1[2][0], state[7] = y2[2][0];
}

KX_FILTER_LOOP void filterGroups(const BandLimitFilter::SectionMap* maps, int sections, const float* in,
                                 float* out, std::size_t groups, BandLimitFilter::State& state) {
  if (sections == 3)
    filterGroupsOf<3>(maps, in, out, groups, state);
  else
    filterGroupsOf<2>(maps, in, out, groups, state);
}

}  // namespace

bool BandLimitFilter::design(double sampleRate) { return design(sampleRate, kHighPassHz, kLowPassHz, 4); }

bool BandLimitFilter::design(double sampleRate, double highPassHz, double lowPassHz, int lowPassOrder) {
  mSampleRate = sampleRate;
  mSectionCount = 0;
  mMaps = {};
  reset();
  if (!(sampleRate >= kLowestRate && sampleRate <= kHighestRate)) return false;
  if (!(highPassHz > 0 && lowPassHz > highPassHz && lowPassHz < 0.45 * sampleRate)) return false;
  if (lowPassOrder != 2 && lowPassOrder != 4) return false;
  mMaps[0] = mapOf(highPass(sampleRate, highPassHz, butterworthQ(2, 0)));
  mSectionCount = 1;
  for (int pair = 0; pair < lowPassOrder / 2; ++pair)
    mMaps[static_cast<std::size_t>(mSectionCount++)] =
        mapOf(lowPass(sampleRate, lowPassHz, butterworthQ(lowPassOrder, pair)));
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
    filterGroups(mMaps.data(), mSectionCount, mPending.data(), out.data(), 1, state);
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
  filterGroups(mMaps.data(), mSectionCount, samples + done, samples + done, groups, mState);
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
