// kantorix-host on the demo phrase, run as a user runs it, measuring itself (--cpu-report):
// CPU use of the render thread and of the main thread, each as percent of one core, at real
// time with and without the (headless) editor and with the editor's window widened; and the
// --fast real-time factor; and the editor in a real window at scale 1 and 2 (on an X server
// of the bench's own, large enough for the 2× window; headless when Xvfb is missing).
// Goals: render thread under 1 % of a core, main thread under 5 %; at scale 2 the main
// thread within 2.5× of scale 1.
// KANTORIX_BENCH_SECONDS shortens the real-time runs (default: the whole 20 s phrase).
#include <benchmark/benchmark.h>

#include "HostReportNumbers.h"

#include "OwnXServer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct HostFigures {
  bool ok = false;
  std::string output;
  double renderPercent = -1, mainPercent = -1, realTimeFactor = -1, wallSeconds = -1;
};

// `display`: the X display the editor's window opens on; empty for none (headless).
HostFigures runHost(const std::vector<std::string>& args, const std::string& display = "") {
  char folder[] = "/tmp/kantorix-host-bench-XXXXXX";
  HostFigures f;
  if (!mkdtemp(folder)) return f;
  // The default output, a file, as a user without JACK gets it. Nothing in the environment
  // chooses a scale but the arguments.
  std::string command = "DISPLAY=" + display +
                        " WAYLAND_DISPLAY= GDK_SCALE= QT_SCALE_FACTOR= '" KANTORIX_HOST_PROGRAM
                        "' --cpu-report --output '" +
                        std::string(folder) + "/out.wav'";
  for (const auto& a : args) command += " " + a;
  command += " 2>&1";
  // A shown window waits, once the audio has ended, for the user to close it: SIGTERM does
  // what closing it would (the run ends as it is).
  if (!display.empty())
    command = "log=" + std::string(folder) + "/log; (" + command + ") > $log & p=$!; " +
              "until grep -q 'close the editor window to quit' $log || ! kill -0 $p 2>/dev/null; do sleep "
              "0.05; done; " +
              "kill -TERM $p 2>/dev/null; wait $p; s=$?; cat $log; exit $s";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) f.output.append(buffer, n);
    int status = pclose(pipe);
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::filesystem::remove_all(folder);
  f.renderPercent = numberAfter(f.output, "cpu: render thread ");
  f.mainPercent = numberAfter(f.output, "main thread ");
  f.realTimeFactor = numberAfter(f.output, "real-time factor ");
  size_t wall = f.output.find(" s wall clock");
  if (wall != std::string::npos) {
    size_t start = f.output.rfind(' ', wall - 1);
    f.wallSeconds = std::atof(f.output.c_str() + start + 1);
  }
  return f;
}

std::vector<std::string> editorArgs(bool editor) {
  return editor ? std::vector<std::string>{"--headless"} : std::vector<std::string>{"--no-editor"};
}

// Runs the host once per iteration; the counters are the means over the iterations.
void measure(benchmark::State& state, const std::vector<std::string>& args, const std::string& display = "") {
  double render = 0, main = 0, factor = 0;
  int runs = 0;
  for (auto _ : state) {
    HostFigures f = runHost(args, display);
    if (!f.ok || f.renderPercent < 0 || f.mainPercent < 0 || f.wallSeconds < 0) {
      state.SkipWithError(("kantorix-host failed:\n" + f.output).c_str());
      return;
    }
    state.SetIterationTime(f.wallSeconds);
    render += f.renderPercent, main += f.mainPercent, factor += f.realTimeFactor, ++runs;
  }
  state.counters["render_cpu_pct"] = render / runs;
  state.counters["main_cpu_pct"] = main / runs;
  state.counters["realtime_factor"] = factor / runs;
}

// At real time one run is the measurement: the host averages over the whole run itself.
void BM_RealTimeDemo(benchmark::State& state) {
  const bool editor = state.range(0) != 0;
  std::vector<std::string> args = editorArgs(editor);
  if (const char* s = std::getenv("KANTORIX_BENCH_SECONDS"); s && *s)
    args.push_back(std::string("--duration ") + s);
  measure(state, args);
  state.SetLabel(editor ? "headless editor" : "no editor");
}
BENCHMARK(BM_RealTimeDemo)
    ->ArgName("editor")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The headless editor at real time in windows of growing width (the trace and the rows that
// stretch): what a wider window costs the main thread.
void BM_RealTimeWindowWidth(benchmark::State& state) {
  std::vector<std::string> args = editorArgs(true);
  args.push_back("--window-size " + std::to_string(state.range(0)) + "x696");
  if (const char* s = std::getenv("KANTORIX_BENCH_SECONDS"); s && *s)
    args.push_back(std::string("--duration ") + s);
  measure(state, args);
  state.SetLabel("headless editor, " + std::to_string(state.range(0)) + " px wide");
}
BENCHMARK(BM_RealTimeWindowWidth)
    ->ArgName("width")
    ->Arg(852)
    ->Arg(1600)
    ->Arg(2400)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The editor in a real window at real time at scale 1 and at scale 2 (twice the pixels
// across, four times in all): what HiDPI costs the main thread.
void BM_RealTimeScale(benchmark::State& state) {
  static OwnXServer server;
  const std::string scale = state.range(0) == 10 ? "1" : state.range(0) == 15 ? "1.5" : "2";
  std::vector<std::string> args = {"--scale", scale};
  if (server.display().empty()) args.push_back("--headless");
  if (const char* s = std::getenv("KANTORIX_BENCH_SECONDS"); s && *s)
    args.push_back(std::string("--duration ") + s);
  measure(state, args, server.display());
  state.SetLabel((server.display().empty() ? "headless editor, scale " : "window, scale ") + scale);
}
BENCHMARK(BM_RealTimeScale)
    ->ArgName("scale_x10")
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// As fast as possible: the real-time factor of the rendering (the editor catches up after it).
void BM_FastDemo(benchmark::State& state) {
  const bool editor = state.range(0) != 0;
  std::vector<std::string> args = editorArgs(editor);
  args.push_back("--fast");
  measure(state, args);
  state.SetLabel(editor ? "headless editor" : "no editor");
}
BENCHMARK(BM_FastDemo)
    ->ArgName("editor")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
