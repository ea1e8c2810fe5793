#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// Read and written in the signal handler, so lock-free; relaxed: they carry no other data.
std::atomic<int> gWatching{0};
std::atomic<bool> gRequested{false};
std::atomic<bool> gOutputsWritten{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void onStopSignal(int sig) {
  if (gWatching.load(std::memory_order_relaxed) > 0 && !gRequested.exchange(true, std::memory_order_relaxed))
    return;
  // Only async-signal-safe calls from here.
  static const char notWritten[] = "kantorix-host: stopped by a signal; no output written\n";
  // Closing can still wait after the outputs are complete (libjack's client close, say).
  static const char written[] = "kantorix-host: stopped by a signal after the outputs were written\n";
  const bool done = gOutputsWritten.load(std::memory_order_relaxed);
  [[maybe_unused]] ssize_t n = done ? ::write(STDERR_FILENO, written, sizeof written - 1)
                                    : ::write(STDERR_FILENO, notWritten, sizeof notWritten - 1);
  ::_exit(128 + sig);
}

}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns, though the handler rarely lets it
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  // A write to a pipe whose reader has gone (--pitch-log - | head) fails with EPIPE instead of
  // ending the process at once, which would lose a live take: the writer asks for a stop.
  ::signal(SIGPIPE, SIG_IGN);
}

void requestStop() { gRequested.store(true, std::memory_order_relaxed); }

bool stopRequested() { return gRequested.load(std::memory_order_relaxed); }

void noteOutputsWritten() { gOutputsWritten.store(true, std::memory_order_relaxed); }

StopWatch::StopWatch() { gWatching.fetch_add(1, std::memory_order_relaxed); }
StopWatch::~StopWatch() { gWatching.fetch_sub(1, std::memory_order_relaxed); }
