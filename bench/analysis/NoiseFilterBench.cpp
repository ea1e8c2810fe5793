// The band-limiting filter on the editor's analysis path: first the table of correct blocks
// (accepted and within 50 cents) with and without it, on synthesised sung vowels of five
// voices in hiss, white and pink noise, with the false alarms in the breath gaps; then its
// cost per tap block against one sum-of-absolute-values pass over the block.
#include "KantorixContract.h"
#include "SungVowels.h"

#include <benchmark/benchmark.h>

#include <cmath>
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
      Tally off, on;
      uint32_t seed = 1;
      for (const Voice& voice : kVoices)
        for (const Vowel& vowel : kVowels) {
          TakeSettings settings;
          settings.voice = &voice;
          settings.vowel = &vowel;
          settings.noise = noise;
          settings.snrDb = snr;
          settings.seed = seed++;
          const Take take = SingTake(settings);
          off = off + AnalyseTake(take, settings.rate, nullptr);
          BandLimitFilter filter;
          filter.design(settings.rate);
          on = on + AnalyseTake(take, settings.rate, &filter);
        }
      std::printf("%-6s %4.0f dB %11.1f%% %11.1f%% %7d / %-5d\n", NoiseName(noise), snr, off.percentCorrect(),
                  on.percentCorrect(), off.falseAlarms, on.falseAlarms);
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
