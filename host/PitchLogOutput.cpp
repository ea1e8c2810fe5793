/*
 * Turns pitch rows into text and sends it one of two ways, chosen by whether the path is "-". The
 * constructor emits the header, add() one line per row, and commit() settles the result. For a
 * file the text gathers in memory and reaches the disk only in commit(); for standard output it
 * has already gone, and commit() only reports a write error remembered on the way.
 */
#include "PitchLogOutput.h"

#include "AtomicFile.h"
#include "HostError.h"
#include "RunReport.h"
#include "StopSignals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

using kantorix::pitchlog::Format;

namespace {

Format formatNamed(const std::string& name) {
  if (name == "csv") return Format::csv;
  if (name == "sv") return Format::sv;
  throw HostError("--pitch-log-format takes csv or sv, not '" + name + "'", kExitUsage);
}

}  // namespace

PitchLogOutput::PitchLogOutput(std::string path, const std::string& format)
    : path_(std::move(path)), format_(formatNamed(format)) {
  const std::string header = kantorix::pitchlog::header(format_);
  if (toStandardOutput())
    writeToStandardOutput(header);
  else
    text_ = header;
}

void PitchLogOutput::writeToStandardOutput(const std::string& text) {
  if (standardOutputError_) return;
  // Remembered, not thrown: a closed or full standard output fails the run at its end, when
  // what else it wrote is kept. A reader that has gone (| head) ends the run as Ctrl-C does.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
  // stdio may fail without setting errno, which is why it was cleared above; EIO then stands in,
  // since zero here would mean no failure.
  standardOutputError_ = errno ? errno : EIO;
  if (standardOutputError_ == EPIPE) {
    note("the reader of the pitch log has gone: the run stops here");
    requestStop();
  }
}

void PitchLogOutput::add(const kantorix::pitchlog::Row& row) {
  // Counted before the empty check, so rows() includes rows that give no line of text.
  ++rows_;
  const std::string line = kantorix::pitchlog::line(row, format_);
  if (line.empty()) return;
  if (toStandardOutput())
    writeToStandardOutput(line);
  else
    text_ += line;
}

void PitchLogOutput::commit() {
  if (toStandardOutput()) {
    // A reader that left early is not an error here: the run was already asked to stop when EPIPE
    // was seen.
    if (standardOutputError_ && standardOutputError_ != EPIPE)
      throw HostError(std::string("cannot write the pitch log to standard output: ") +
                      std::strerror(standardOutputError_));
    return;
  }
  writeFileAtomically(path_, std::vector<unsigned char>(text_.begin(), text_.end()));
}
