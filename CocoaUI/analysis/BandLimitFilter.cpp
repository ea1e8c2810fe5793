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

// One section over one group of inputs `x`, with the two inputs before the group (x1, x2)
// and the two outputs before it (y1, y2). Every number comes from memory, where spreading it
// over the lanes comes with loading it; taking single lanes out of a vector register instead
// costs a shuffle or more each, which would be most of the work. The sums are taken in pairs
// so that the additions form short chains; the outputs before the group enter last, so that
// the next group waits on this one for a multiplication and two additions.
KX_IN_LOOP Lanes runSection(const BandLimitFilter::SectionMap& map, const float* x, const float& x1,
                            const float& x2, const float& y1, const float& y2) {
  const auto c = [&map](int k) { return load(map.column[k]); };
  const Lanes s0 = c(0) * x[0] + c(4) * x[4];
  const Lanes s1 = c(1) * x[1] + c(5) * x[5];
  const Lanes s2 = c(2) * x[2] + c(6) * x[6];
  const Lanes s3 = c(3) * x[3] + c(7) * x[7];
  const Lanes inputs = ((s0 + s1) + (s2 + s3)) + (c(8) * x1 + c(9) * x2);
  return inputs + (c(11) * y2 + c(10) * y1);
}

// A section's outputs for one group, kept in memory for the next section and for its own
// next group.
struct Group {
  alignas(sizeof(Lanes)) float lane[BandLimitFilter::kGroup];
};

KX_IN_LOOP void put(Group& to, const Lanes& v) {
  std::memcpy(to.lane, &v, sizeof v);
  asm("" : "+m"(to.lane));  // the compiler may not take the lanes back out of the register
}

// Filters `groups` groups of eight from `in` to `out` (which may be the same) through two or
// three sections, advancing `state`. The sections work one group apart, so that in each turn
// their chains of arithmetic do not wait on one another. Each section's outputs go to one of
// two groups in turn: the next section reads them in the next turn, and the group before
// them holds the two outputs before the group (for the section itself) and the two inputs
// before the group (for the next one).
template <int Sections>
KX_IN_LOOP void filterGroupsOf(const BandLimitFilter::SectionMap* maps, const float* in, float* out,
                               std::size_t groups, BandLimitFilter::State& state) {
  constexpr int kLast = static_cast<int>(BandLimitFilter::kGroup) - 1;
  Group given[Sections][2] = {};
  // Before the first turn: what each section's first group finds as its past.
  for (int s = 0; s < Sections; ++s) {
    Group& past = given[s][(s + 1) & 1];  // the parity of turn s - 1
    past.lane[kLast] = state[2 + 2 * s], past.lane[kLast - 1] = state[3 + 2 * s];
  }
  float x1 = state[0], x2 = state[1];  // the first section's inputs before the group
  const auto run = [&]<int S>(std::size_t turn) {
    if (turn < static_cast<std::size_t>(S) || turn - S >= groups) return;
    const std::size_t g = turn - S;
    const Group& before = given[S][(turn + 1) & 1];
    Lanes y;
    if constexpr (S == 0) {
      const float* x = in + g * BandLimitFilter::kGroup;
      y = runSection(maps[0], x, x1, x2, before.lane[kLast], before.lane[kLast - 1]);
      x1 = x[kLast], x2 = x[kLast - 1];
    } else {
      const Group& x = given[S - 1][(turn + 1) & 1];
      const Group& xBefore = given[S - 1][turn & 1];
      y = runSection(maps[S], x.lane, xBefore.lane[kLast], xBefore.lane[kLast - 1], before.lane[kLast],
                     before.lane[kLast - 1]);
    }
    put(given[S][turn & 1], y);
    if constexpr (S == Sections - 1) std::memcpy(out + g * BandLimitFilter::kGroup, &y, sizeof y);
  };
  // The last section first: each reads what the one before it gave in the previous turn
  // before that one gives its next group.
  std::size_t turn = 0;
  for (; turn < groups + Sections - 1; ++turn) {
    if constexpr (Sections == 3) run.template operator()<2>(turn);
    run.template operator()<1>(turn);
    run.template operator()<0>(turn);
  }
  state[0] = x1, state[1] = x2;
  for (int s = 0; s < Sections; ++s) {
    // The parity of the turn in which section s gave its last group (turn - 1 - (Sections - 1 - s)).
    const Group& last = given[s][(turn + Sections - s) & 1];
    state[2 + 2 * s] = last.lane[kLast], state[3 + 2 * s] = last.lane[kLast - 1];
  }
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
