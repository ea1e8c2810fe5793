/*
 * Turns analysis rows into text lines in the chosen format, and either sends each one straight to
 * standard output or gathers them in memory until commit() writes the file in one go.
 */
#include "PitchLogOutput.h"

#include "AtomicFile.h"
#include "HostError.h"

#include <cstdio>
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
  if (toStandardOutput()) {
    std::fputs(header.c_str(), stdout);
    std::fflush(stdout);
  } else {
    text_ = header;
  }
}

void PitchLogOutput::add(const kantorix::pitchlog::Row& row) {
  // Counted before the empty check, so rows() includes a row that gives no line in this format.
  ++rows_;
  const std::string line = kantorix::pitchlog::line(row, format_);
  if (line.empty()) return;
  if (toStandardOutput()) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  } else {
    text_ += line;
  }
}

void PitchLogOutput::commit() {
  // Each line was flushed as it came, so nothing is left to write.
  if (toStandardOutput()) return;
  writeFileAtomically(path_, std::vector<unsigned char>(text_.begin(), text_.end()));
}
