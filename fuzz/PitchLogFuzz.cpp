// Text for kantorix-trace from-csv: the pitch log and the trace csv, the two forms a singer or
// a spreadsheet hands back. Whatever it reads is either refused with a reason and no bytes, or
// made into a trace file the editor's graph accepts; a trace made from its own csv form comes
// back byte for byte; and the pitch log reader refuses with a reason or returns rows in range.
#include "PitchLog.h"
#include "TraceCommands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "pitch log: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kantorix;
  if (size == 0) return 0;
  const int speed = data[0] % 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const pitchlog::Parsed log = pitchlog::parse(text);
  if (log.error.empty())
    for (const pitchlog::Row& row : log.rows)
      if (!std::isfinite(row.time) || row.time < 0 ||
          (row.hasPitch &&
           (!std::isfinite(row.frequency) || row.frequency <= 0 || row.cents < -50 || row.cents > 49)))
        broken("a row out of range was accepted");

  const tracetool::Built built = tracetool::fromCsv(text, speed);
  if (!built.error.empty()) {
    if (!built.bytes.empty()) broken("refused, yet bytes were made");
    return 0;
  }
  const tracetool::TraceBytes trace = tracetool::checkTrace(built.bytes);
  if (!trace.error.empty()) broken("made a trace file the graph refuses");
  const tracetool::Built again = tracetool::fromCsv(tracetool::columnsCsv(trace), speed);
  if (!again.error.empty() || again.bytes != built.bytes) broken("the csv form does not read back the same");
  return 0;
}
