// kantorix-host live on JACK at a small period, as a singer monitors through it: a JACK
// server of the bench's own (dummy driver, 48 kHz, 64 or 128 frames), the demo phrase played
// into it by a second kantorix-host passing it through untouched (--component none), and the
// host under test on that input with its editor in a window at scale 2 (on an X server of the
// bench's own; headless when Xvfb is missing) and sound back on. Counts the run's xruns and,
// from jackd's own log, how many of them each client was blamed for: on a loaded machine the
// pass-through client is blamed too, and ours should be blamed no more often than it.
// KANTORIX_BENCH_SECONDS sets the run's length (default 20, the demo phrase).
#include <benchmark/benchmark.h>

#include "HostReportNumbers.h"

#include "HostProcess.h"
#include "OwnXServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A jackd of our own, its messages (the xruns and whom it blames) in a file. Real-time
// scheduling when the system allows it, else without.
class OwnJackServer {
 public:
  OwnJackServer(const std::string& name, int period, const std::string& log) : name_(name), log_(log) {
    for (const char* mode : {"-R", "--no-realtime"}) {
      server_ = std::make_unique<HostChild>(
          "sh",
          std::vector<std::string>{"-c", "exec jackd " + std::string(mode) + " -n " + name +
                                             " -d dummy -r 48000 -p " + std::to_string(period) + " > '" +
                                             log + "' 2>&1"},
          std::vector<std::string>{"JACK_NO_AUDIO_RESERVATION=1"});
      for (int i = 0; i < 50; ++i) {
        if (runProgram("jack_lsp", {}, env()).exitStatus == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      server_->signal(SIGTERM);
      server_->wait();
      server_.reset();
    }
  }
  ~OwnJackServer() { stop(); }
  bool ok() const { return server_ != nullptr; }
  std::vector<std::string> env() const {
    return {"JACK_DEFAULT_SERVER=" + name_, "JACK_NO_AUDIO_RESERVATION=1"};
  }
  // Stops the server and returns what it logged.
  std::string stop() {
    if (server_) {
      server_->signal(SIGTERM);
      server_->wait();
      server_.reset();
    }
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string name_, log_;
  std::unique_ptr<HostChild> server_;
};

void BM_LiveAtSmallPeriod(benchmark::State& state) {
  static OwnXServer x;
  const int period = static_cast<int>(state.range(0));
  const char* s = std::getenv("KANTORIX_BENCH_SECONDS");
  const std::string seconds = s && *s ? s : "20";
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(period);
  const std::string folder = makeScratchFolder("host-jack-xrun-bench-" + tag);
  const std::string source = "kx-passthrough-" + tag, ours = "kx-ours-" + tag;
  for (auto _ : state) {
    OwnJackServer jack("kx-xrun-bench-" + tag, period, folder + "/jackd.log");
    if (!jack.ok()) {
      state.SkipWithError("jackd did not start");
      break;
    }
    std::vector<std::string> env = jack.env();
    env.push_back("DISPLAY=" + x.display());
    env.push_back("XDG_CONFIG_HOME=" + folder);  // the user's kept window size is not ours
    HostChild player({"--component", "none", "--channels", "1", "--output", "jack", "--jack-name", source},
                     env);
    if (!player.waitForOutput("rendering in real time", 30)) {
      state.SkipWithError("the pass-through host did not come up on JACK");
      break;
    }
    std::vector<std::string> args = {"--input", "jack",        "--connect",    source + ":out_1", "--output",
                                     "jack",    "--jack-name", ours,           "--scale",         "2",
                                     "--param", "4=1",         "--cpu-report", "--duration",      seconds};
    if (x.display().empty()) args.push_back("--headless");
    HostChild host(args, env);
    // A shown window waits for the user once the audio has ended: SIGTERM ends the run as
    // closing it would.
    const bool ended =
        host.waitForOutput(x.display().empty() ? "summary:" : "close the editor window to quit",
                           std::atof(seconds.c_str()) + 60);
    if (!x.display().empty()) host.signal(SIGTERM);
    HostResult r = host.wait();
    player.signal(SIGTERM);
    player.wait();
    const std::string log = jack.stop();
    if (!ended || r.out.find("JACK xruns: ") == std::string::npos) {
      state.SkipWithError(("kantorix-host failed:\n" + r.out + r.err).c_str());
      break;
    }
    state.counters["xruns"] = numberAfter(r.out, "JACK xruns: ");
    state.counters["ours_blamed"] =
        static_cast<double>(countOf(log, "client = " + ours + " was not finished"));
    state.counters["passthrough_blamed"] =
        static_cast<double>(countOf(log, "client = " + source + " was not finished"));
    state.counters["render_cpu_pct"] = numberAfter(r.out, "cpu: render thread ");
    state.counters["main_cpu_pct"] = numberAfter(r.out, "main thread ");
  }
  removeFolder(folder);
  state.SetLabel(std::to_string(period) + " frames at 48 kHz, " +
                 (x.display().empty() ? "headless editor" : "window at scale 2"));
}
BENCHMARK(BM_LiveAtSmallPeriod)
    ->ArgName("period")
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
