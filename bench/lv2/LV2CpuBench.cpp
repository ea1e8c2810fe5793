// CPU of jalv running KantorixAU.lv2 against jalv running x42's tuner (Debian x42-plugins,
// tuna#one), side by side in one run, fed the demo phrase in real time through JACK: each
// jalv process's CPU time over the run as % of one core, with their UIs (jalv.gtk3) and
// without (jalv). Needs the services the tests use: source scripts/services.sh;
// start_test_services; then JACK_DEFAULT_SERVER=$KANTORIX_TEST_JACK_SERVER
// DISPLAY=$KANTORIX_TEST_DISPLAY build/default/bench/lv2/kantorix_lv2_bench.
#include "DemoPhrase.h"
#include "HostProcess.h"
#include "JackRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kOurs = "http://kantorix.org/plugins/KantorixAU#mono";
constexpr const char* kX42 = "http://gareus.org/oss/lv2/tuna#one";

// utime + stime of a process, seconds.
double cpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field is the program name in parentheses and may itself hold spaces or a ')', so
  // the fixed fields are counted from the last ')'. A process that is gone leaves the text empty
  // and gives 0.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Skipping ") " puts the first token at field 3 of the stat line, so i is the field's number as
  // proc(5) counts it. With 100 ticks a second, utime 250 and stime 50 give 3.0 s.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void sideBySide(benchmark::State& state, const char* program) {
  const char* display = std::getenv("DISPLAY");
  // DISPLAY is demanded only for jalv.gtk3; plain jalv runs with it empty.
  if (!std::getenv("JACK_DEFAULT_SERVER") ||
      (std::string(program) == "jalv.gtk3" && (!display || !*display))) {
    state.SkipWithError(
        "needs JACK_DEFAULT_SERVER (and DISPLAY for the UIs): source scripts/services.sh; "
        "start_test_services; then JACK_DEFAULT_SERVER=$KANTORIX_TEST_JACK_SERVER "
        "DISPLAY=$KANTORIX_TEST_DISPLAY before the command");
    return;
  }
  std::vector<std::string> env = {std::string("LV2_PATH=") + KANTORIX_LV2_DIR + ":/usr/lib/lv2",
                                  std::string("JACK_DEFAULT_SERVER=") + std::getenv("JACK_DEFAULT_SERVER"),
                                  "JACK_NO_AUDIO_RESERVATION=1",
                                  std::string("DISPLAY=") + (display ? display : ""), "NO_AT_BRIDGE=1"};
  // The process ID and program name keep the JACK client names of different runs apart; the port
  // names below are built from the same tag.
  const std::string tag = std::to_string(getpid()) + "-" + program;
  for (auto _ : state) {
    HostChild ours(program, {"-x", "-n", "kx-bench-ours-" + tag, kOurs}, env);
    HostChild x42(program, {"-x", "-n", "kx-bench-x42-" + tag, kX42}, env);
    const AudioClip demo = synthesizeDemoPhrase(48000, 1);
    JackRig jack("kx-bench-" + tag, {demo.samples, demo.samples}, 16);
    // The checks run left to right: connecting comes last because it needs the ports of both
    // clients to exist.
    if (!jack.ok() || !jack.waitForPort("kx-bench-ours-" + tag + ":out") ||
        !jack.waitForPort("kx-bench-x42-" + tag + ":out") ||
        !jack.connect({"kx-bench-ours-" + tag + ":in", "kx-bench-x42-" + tag + ":in"},
                      {"kx-bench-ours-" + tag + ":out", "kx-bench-x42-" + tag + ":out"})) {
      state.SkipWithError("the two jalv processes did not come up on JACK");
      return;
    }
    // Let both UIs open and settle before measuring.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Baselines taken just before playback keep the CPU spent on loading and opening the UIs out
    // of the result.
    const double ours0 = cpuSeconds(ours.pid()), x420 = cpuSeconds(x42.pid());
    const auto t0 = std::chrono::steady_clock::now();
    jack.start();
    waitFor([&] { return jack.played() >= demo.frames; }, 120);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // CPU seconds over wall seconds: 0.6 s used during 20 s of playback is 3 %. Threads add up, so
    // a process can pass 100.
    state.counters["kantorix_pct"] = 100 * (cpuSeconds(ours.pid()) - ours0) / wall;
    state.counters["x42_tuna_pct"] = 100 * (cpuSeconds(x42.pid()) - x420) / wall;
    state.counters["xruns"] = jack.xruns();
    state.counters["seconds"] = wall;
    jack.stop();
    // Both are signalled before either is waited for, so they shut down side by side.
    ours.signal(SIGINT);
    x42.signal(SIGINT);
    ours.wait();
    x42.wait();
  }
}

void WithUIs(benchmark::State& state) { sideBySide(state, "jalv.gtk3"); }
void WithoutUIs(benchmark::State& state) { sideBySide(state, "jalv"); }

// One iteration, since the counters are assigned and a second would overwrite them. The work is
// done in child processes, so real time is reported; it includes start-up and settling, unlike the
// "seconds" counter.
BENCHMARK(WithUIs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(WithoutUIs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
