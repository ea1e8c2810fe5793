// What the host tells the user: one-line notes while it sets up, a progress line on long
// --fast runs in a terminal, and the summary at exit. [main thread]
#pragma once

#include "RenderEngine.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

void note(const std::string& line);  // "kantorix-host: ..." on stdout
// From now on notes go to stderr (standard output carries data).
void sendNotesToStandardError();
void refuse(const std::string& line);  // "kantorix-host: ..." on stderr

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
  bool mic = false;  // a microphone through SDL: its ring's overruns and the device's underruns
  uint64_t overruns = 0;
  uint64_t underruns = 0;
  // Full tap blocks the unit handed over, counted as they passed, and whether they went on
  // to the editor's callback; whether the editor had handled all of them at exit (nothing
  // left queued for its main thread); otherwise why the count is not known.
  std::optional<uint64_t> tapBlocks;
  uint64_t tapBlockFrames = 0;
  bool tapBlocksToEditor = false;
  bool tapBlocksAllHandled = false;
  std::string tapBlocksMissing = "no unit";
  // The editor's own count, when this host can read it; otherwise why not.
  std::optional<uint64_t> pitchesAccepted;
  std::string pitchesMissing = "no editor";
};

// The summary line(s) at exit.
void printSummary(const RunTotals& totals);

// --cpu-report: CPU seconds of each thread over the wall-clock seconds it was measured for.
// A negative CPU figure means it could not be read.
struct CpuUse {
  double renderSeconds = -1;
  double renderWallSeconds = 0;  // from the first render call to the last
  double mainSeconds = -1;
  double mainWallSeconds = 0;  // the same, and the editor's catch-up after it
};
void printCpuReport(const CpuUse& use);
