// Cost of one detector call on a tap block of a sung vowel, against one plain linear pass
// (sum of absolute values) over the same block. Prints the ratio after the runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "KantorixContract.h"
#include "PitchDetector.h"

namespace {

constexpr double kSampleRate = 44100.0;
constexpr int kBlockLength = static_cast<int>(KantorixTapLength(44100));  // one tap block at 44.1 kHz

// A vowel on 220 Hz: ten harmonics under two formant-like bumps, 5.5 Hz vibrato of
// +-40 cents, and a little breath noise. Normalised to a peak of exactly 1, so that the
// detector's in-place normalisation leaves it unchanged and no copy is needed per call.
std::vector<float> SungVowelBlock() {
  std::vector<float> block(kBlockLength);
  double phase = 0.0;
  unsigned noise = 12345;
  for (int j = 0; j < kBlockLength; ++j) {
    const double t = j / kSampleRate;
    const double f0 = 220.0 * std::pow(2.0, 0.4 / 12.0 * std::sin(2.0 * M_PI * 5.5 * t));
    phase += 2.0 * M_PI * f0 / kSampleRate;
    double x = 0.0;
    for (int h = 1; h <= 10; ++h) {
      const double fh = 220.0 * h;
      const double formants =
          std::exp(-std::pow((fh - 700.0) / 300.0, 2)) + 0.6 * std::exp(-std::pow((fh - 1200.0) / 400.0, 2));
      x += (0.3 / h + formants) * std::sin(h * phase + 0.7 * h);
    }
    noise = noise * 1664525u + 1013904223u;
    x += 0.01 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5);
    block[static_cast<size_t>(j)] = static_cast<float>(x);
  }
  float peak = 0.0f;
  for (float x : block) peak = std::fmax(peak, std::fabs(x));
  for (float& x : block) x /= peak;
  return block;
}

const std::vector<float>& Block() {
  static const std::vector<float> block = SungVowelBlock();
  return block;
}

void BM_LinearPass(benchmark::State& state) {
  const std::vector<float>& block = Block();
  for (auto _ : state) {
    float sum = 0.0f;
    for (float x : block) sum += std::fabs(x);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearPass);

void BM_DetectPitch(benchmark::State& state) {
  std::vector<float> block = Block();
  PitchDetectionParams params{};
  params.sampleRate = static_cast<float>(kSampleRate);
  params.pitchSmoothing = static_cast<int32_t>(state.range(0));
  params.buffer = block.data();
  params.bufferLength = kBlockLength;
  float frequency = 0.0f;
  LBL094167(&params, &frequency);  // creates the state outside the timed loop
  int detected = 0;
  for (auto _ : state) {
    detected += LBL094167(&params, &frequency);
    benchmark::DoNotOptimize(frequency);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["detected_share"] = static_cast<double>(detected) / static_cast<double>(state.iterations());
  state.counters["frequency_Hz"] = frequency;
  ReleasePitchDetectionState(&params);
}
BENCHMARK(BM_DetectPitch)->Arg(0)->Arg(2);

// Keeps each run's time per iteration so that the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      // With repetitions, the median stands for the run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(reports);
  }
  std::map<std::string, double> times;  // in each run's time unit (ns by default)
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto linear = reporter.times.find("BM_LinearPass");
  if (linear == reporter.times.end() || linear->second <= 0.0) return 0;
  for (const auto& [name, time] : reporter.times) {
    if (name.rfind("BM_DetectPitch", 0) != 0) continue;
    std::printf("%s: %.2f x one linear pass (goal <= 2), %.0f blocks/s on one core\n", name.c_str(),
                time / linear->second, 1e9 / time);
  }
  return 0;
}
