/*
 * Prints the host's messages, each line flushed as it is written. Notes go to the stream held in
 * gNotes, while refusals and the progress line use stderr whatever that is set to.
 * sendNotesToStandardError() affects later notes only, so it must come before the first one when
 * standard output is to carry nothing but data. printSummary() and printCpuReport() format totals
 * handed to them and send the lines through note().
 */
#include "RunReport.h"

#include <unistd.h>

#include <cstdio>

namespace {
FILE* gNotes = nullptr;  // standard output unless something else needs it [main thread]
}  // namespace

void sendNotesToStandardError() { gNotes = stderr; }

void note(const std::string& line) {
  FILE* to = gNotes ? gNotes : stdout;
  std::fprintf(to, "kantorix-host: %s\n", line.c_str());
  std::fflush(to);
}

void refuse(const std::string& line) {
  std::fprintf(stderr, "kantorix-host: %s\n", line.c_str());
  std::fflush(stderr);
}

ProgressLine::ProgressLine(const RenderEngine& engine, bool fast)
    : engine_(engine),
      shown_(fast && isatty(STDERR_FILENO)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressLine::~ProgressLine() {
  // Returns to the start of the line and erases it, so the next message does not run into leftover
  // progress text. Skipped if no line was drawn, to keep escape codes out of the output.
  if (drawn_) std::fprintf(stderr, "\r\033[K");
}

void ProgressLine::update() {
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  // Only runs that take longer than a second get a line, redrawn four times a second.
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(250)) return;
  // Moved only when a line is drawn. With updates at 0.9, 1.0, 1.1 and 1.25 s after the start,
  // those at 1.0 and 1.25 s draw.
  last_ = now;
  const double rate = engine_.format().rate;
  const double done = static_cast<double>(engine_.framesRendered()) / rate;
  // Without a known end there is no total to show, only the time rendered.
  if (engine_.totalFrames() == RenderEngine::kUnlimited)
    std::fprintf(stderr, "\r\033[Kkantorix-host: %.1f s rendered", done);
  else
    std::fprintf(stderr, "\r\033[Kkantorix-host: %.1f / %.1f s rendered", done,
                 static_cast<double>(engine_.totalFrames()) / rate);
  std::fflush(stderr);
  drawn_ = true;
}

void printSummary(const RunTotals& t) {
  const double audio = t.rate > 0 ? static_cast<double>(t.frames) / t.rate : 0;
  // Above 1 is faster than real time: 60 s of audio in 4 s gives 15.0. A zero rate or wall time
  // gives 0 instead of a division by zero.
  const double factor = t.wallSeconds > 0 ? audio / t.wallSeconds : 0;
  char line[512];
  std::snprintf(line, sizeof line,
                "summary: %.3f s of audio (%llu frames) in %llu render calls, %llu failed; "
                "%.3f s wall clock, real-time factor %.1f",
                audio, static_cast<unsigned long long>(t.frames),
                static_cast<unsigned long long>(t.renderCalls),
                static_cast<unsigned long long>(t.renderFailures), t.wallSeconds, factor);
  note(line);
  // A missing count prints as "-" with its reason, so it cannot be mistaken for a count of zero.
  auto count = [&](const std::optional<uint64_t>& n, const std::string& missing) {
    return n ? std::to_string(*n) : "- (" + missing + ")";
  };
  std::string tap;
  // Three cases: the count is unknown, the blocks went on to the editor, or they were counted but
  // had no editor to go to. The last prints 0 delivered and gives the count as dropped.
  if (!t.tapBlocks) {
    tap = "- (" + t.tapBlocksMissing + ")";
  } else if (t.tapBlocksToEditor) {
    tap = std::to_string(*t.tapBlocks) + " to the editor, " +
          (t.tapBlocksAllHandled ? "none left queued at exit" : "some still queued at exit") + " (one per " +
          std::to_string(t.tapBlockFrames) + " frames rendered)";
  } else {
    tap = "0 (no editor: the unit dropped its " + std::to_string(*t.tapBlocks) + " full blocks of " +
          std::to_string(t.tapBlockFrames) + " frames)";
  }
  note("tap blocks delivered: " + tap + ", pitches accepted: " + count(t.pitchesAccepted, t.pitchesMissing));
  if (t.mic) {
    std::snprintf(line, sizeof line, "microphone overruns: %llu, underruns: %llu",
                  static_cast<unsigned long long>(t.overruns), static_cast<unsigned long long>(t.underruns));
    note(line);
  }
  if (t.jack) {
    std::snprintf(line, sizeof line, "JACK xruns: %llu", static_cast<unsigned long long>(t.xruns));
    note(line);
  }
}

void printCpuReport(const CpuUse& u) {
  auto part = [](const char* name, double cpu, double wall) {
    char text[160];
    // Tested before the division: a negative CPU time means it could not be read, and a zero wall
    // time has no percentage. Otherwise 1.2 s of CPU in 60 s prints as 2.000 % of a core.
    if (cpu < 0 || wall <= 0)
      std::snprintf(text, sizeof text, "%s - (not known)", name);
    else
      std::snprintf(text, sizeof text, "%s %.3f %% of a core (%.3f s in %.3f s)", name, 100 * cpu / wall, cpu,
                    wall);
    return std::string(text);
  };
  note("cpu: " + part("render thread", u.renderSeconds, u.renderWallSeconds) + ", " +
       part("main thread", u.mainSeconds, u.mainWallSeconds));
}
