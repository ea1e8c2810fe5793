// kantorix-host's exact offline render (--fast, the editor in lock-step) on the demo phrase,
// run as a user runs it on one core: its real-time factor (goal >= 200x) and its peak memory
// beside a run without the editor (goal: within 10 MB, the lock-step queues no blocks); and
// the start-up from exec to the first render call with the editor (goal <= 40 ms), taken as
// the moment the host says it is rendering, which it does right after the first call starts.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
  bool ok = false;
  std::string output;
  double maxRssMb = -1;
  double toRenderingMs = -1;  // from fork to the "rendering" line
};

// Runs the host on CPU `cpu` with `args`, headless, reading its output as it comes.
Run runHost(const std::vector<std::string>& args, int cpu) {
  Run r;
  int out[2];
  if (pipe(out) != 0) return r;
  std::vector<std::string> all = {KANTORIX_HOST_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
    setenv("DISPLAY", "", 1);
    setenv("WAYLAND_DISPLAY", "", 1);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    r.output.append(buffer, static_cast<size_t>(n));
    if (r.toRenderingMs < 0 && r.output.find("kantorix-host: rendering") != std::string::npos)
      r.toRenderingMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.maxRssMb = usage.ru_maxrss / 1024.0;
  return r;
}

double numberAfter(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

int oneCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int c = CPU_SETSIZE - 1; c >= 0; --c)
    if (CPU_ISSET(c, &set)) return c;
  return 0;
}

void BM_OfflineDemo(benchmark::State& state) {
  const bool editor = state.range(0) != 0;
  std::vector<std::string> args = {"--fast", "--output", "none", editor ? "--headless" : "--no-editor"};
  double factor = 0, rss = 0;
  int runs = 0;
  for (auto _ : state) {
    Run r = runHost(args, oneCore());
    const double f = numberAfter(r.output, "real-time factor ");
    if (!r.ok || f <= 0) {
      state.SkipWithError(("kantorix-host failed:\n" + r.output).c_str());
      return;
    }
    state.SetIterationTime(20.0 / f);
    factor += f, rss += r.maxRssMb, ++runs;
  }
  state.counters["realtime_factor"] = factor / runs;
  state.counters["peak_rss_mb"] = rss / runs;
  state.SetLabel(editor ? "headless editor in lock-step, one core" : "no editor, one core");
}
BENCHMARK(BM_OfflineDemo)
    ->ArgName("editor")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_StartUpToFirstRender(benchmark::State& state) {
  double ms = 0;
  int runs = 0;
  for (auto _ : state) {
    Run r = runHost({"--headless", "--duration", "0.05", "--output", "none"}, oneCore());
    if (!r.ok || r.toRenderingMs < 0) {
      state.SkipWithError(("kantorix-host failed:\n" + r.output).c_str());
      return;
    }
    state.SetIterationTime(r.toRenderingMs / 1000);
    ms += r.toRenderingMs, ++runs;
  }
  state.counters["to_first_render_ms"] = ms / runs;
  state.SetLabel("headless editor, real time");
}
BENCHMARK(BM_StartUpToFirstRender)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
