// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) end a run, at any point of it.
// While the main loop watches for them (a StopWatch lives), the first one asks for a clean
// stop: the loop ends the render and the outputs are kept or discarded as for the end of the
// input. Anywhere else — setting up, opening files, writing outputs — or at a second signal,
// the process ends at once with 128 + the signal's number. Nothing half-written is left
// either way: every output is whole or not at all (KXWholeFile).
#pragma once

// [main thread] Once, before anything that may block.
void installStopSignals();

// [any thread] true once a watched signal asked for a stop.
bool stopRequested();

// [any thread] Asks for the clean stop that a first signal asks for (standard output's
// reader gone, which SIGPIPE no longer tells).
void requestStop();

// [main thread] Every output is written: a signal that ends the process from now on (while
// it closes) says so instead of "no output written".
void noteOutputsWritten();

// [main thread] Signals ask for a clean stop while one of these lives.
class StopWatch {
 public:
  StopWatch();
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
};
