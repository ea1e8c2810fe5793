// What the host tells the user: one-line notes while it sets up, a progress line on long
// --fast runs in a terminal, and the summary at exit. [main thread]
#pragma once

#include "RenderEngine.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

void note(const std::string& line);   // "kantorix-host: ..." on stdout
void refuse(const std::string& line); // "kantorix-host: ..." on stderr

class ProgressLine {
 public:
  // Shown only when stderr is a terminal and the run is --fast.
  ProgressLine(const RenderEngine& engine, bool fast);
  ~ProgressLine();  // clears the line
  void update();

 private:
  const RenderEngine& engine_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

struct RunTotals {
  uint64_t frames = 0;
  uint64_t renderCalls = 0;
  uint64_t renderFailures = 0;
  double rate = 0;
  double wallSeconds = 0;
  bool jack = false;
  uint64_t xruns = 0;
  // The editor's counts, when this host can read them; otherwise why not.
  std::optional<uint64_t> tapBlocks;
  std::string tapBlocksMissing = "no editor";
  std::optional<uint64_t> pitchesAccepted;
  std::string pitchesMissing = "no editor";
};

// The summary line(s) at exit.
void printSummary(const RunTotals& totals);
