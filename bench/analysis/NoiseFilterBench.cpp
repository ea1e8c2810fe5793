// The band-limiting filter on the editor's analysis path: first the table of correct blocks
// (accepted and within 50 cents) with and without it, on synthesised sung vowels of five
// voices in hiss, white and pink noise, with the false alarms in the breath gaps, then clean
// and hard-clipped vowels with their octave errors; then its cost per tap block against one
// sum-of-absolute-values pass over the block. False alarms are also counted on noise alone,
// in blocks of their own. The pass is the plain loop as this tree builds
// it: float additions in their order, one after the other (the compiler may not regroup
// them); the same pass with eight partial sums, which vectorises, is shown beside it.
#include "KantorixContract.h"
#include "SungVowels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using kantorix::analysis::BandLimitFilter;
using namespace kantorix::testing;

void printTable() {
  std::printf("%-6s %6s %12s %12s %14s\n", "noise", "SNR", "off correct", "on correct", "false alarms");
  const Noise noises[] = {Noise::Hiss, Noise::White, Noise::Pink};
  for (Noise noise : noises)
    for (double snr : {30.0, 20.0, 10.0, 0.0}) {
      TakeSettings settings;
      settings.noise = noise;
      settings.snrDb = snr;
      const FilterComparison c = SingEveryVoice(settings);
      std::printf("%-6s %4.0f dB %11.1f%% %11.1f%% %7d / %-5d\n", NoiseName(noise), snr,
                  c.off.percentCorrect(), c.on.percentCorrect(), c.off.falseAlarms, c.on.falseAlarms);
    }
  // The gap blocks above are few and, for one noise, the same noise at every SNR (each take's
  // seed is its voice and vowel), only scaled: the detector, which normalises each block,
  // sees the same shapes again. Noise alone with seeds of its own gives independent blocks.
  for (Noise noise : noises) {
    FilterComparison c;
    for (uint32_t seed = 1001; seed <= 1040; ++seed) {
      TakeSettings settings;
      settings.voice = nullptr;
      settings.noise = noise;
      settings.seed = seed;
      SingAndCompare(settings, c);
    }
    std::printf("%-6s %7s %12s %12s %7d / %-5d (of %d blocks of noise alone, 40 seeds)\n", NoiseName(noise),
                "alone", "", "", c.off.falseAlarms, c.on.falseAlarms, c.on.gapBlocks);
  }
  std::printf("\n%-14s %12s %12s %16s\n", "vowels", "off correct", "on correct", "octave errors");
  for (double clipGain : {0.0, 4.0}) {
    TakeSettings settings;
    settings.clipGain = clipGain;
    const FilterComparison c = SingEveryVoice(settings);
    std::printf("%-14s %11.1f%% %11.1f%% %7d / %-5d (of %d blocks)\n",
                clipGain > 0 ? "hard-clipped" : "clean", c.off.percentCorrect(), c.on.percentCorrect(),
                c.off.octaveErrors, c.on.octaveErrors, c.on.blocks);
  }
  std::fflush(stdout);
}

std::vector<float> block(size_t n) {
  std::vector<float> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<float>(0.5 * std::sin(0.037 * static_cast<double>(i)));
  return b;
}

void SumOfMagnitudes(benchmark::State& state) {
  std::vector<float> b = block(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    float sum = 0;
    for (float x : b) sum += std::fabs(x);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
}

void SumOfMagnitudesEightWays(benchmark::State& state) {
  std::vector<float> b = block(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    float sums[8] = {};
    size_t i = 0;
    for (; i + 8 <= b.size(); i += 8)
      for (size_t k = 0; k < 8; ++k) sums[k] += std::fabs(b[i + k]);
    for (; i < b.size(); ++i) sums[0] += std::fabs(b[i]);
    float sum = 0;
    for (float s : sums) sum += s;
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
}

void FilterBlock(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<float> b = block(n);
  BandLimitFilter filter;
  filter.design(22.0 * static_cast<double>(n));
  for (auto _ : state) {
    filter.process(b.data(), b.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

// Tap blocks at 44.1, 48 and 96 kHz.
BENCHMARK(SumOfMagnitudes)
    ->Arg(KantorixTapLength(44100))
    ->Arg(KantorixTapLength(48000))
    ->Arg(KantorixTapLength(96000));
BENCHMARK(SumOfMagnitudesEightWays)
    ->Arg(KantorixTapLength(44100))
    ->Arg(KantorixTapLength(48000))
    ->Arg(KantorixTapLength(96000));
BENCHMARK(FilterBlock)
    ->Arg(KantorixTapLength(44100))
    ->Arg(KantorixTapLength(48000))
    ->Arg(KantorixTapLength(96000));

}  // namespace

int main(int argc, char** argv) {
  printTable();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
