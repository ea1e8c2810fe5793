// What kantorix-trace says about a trace file and how it turns text back into one. Pure
// functions on bytes and text, so that the program only reads and writes files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kantorix::tracetool {

// The bytes of a trace file checked as the graph's setData: checks them: refused (with the
// reason and the offset) when shorter than the header, when the header differs, or when it
// holds more columns than the graph ever does.
struct TraceBytes {
  std::vector<uint8_t> bytes;
  int columns = 0;
  std::string error;
};
TraceBytes checkTrace(std::vector<uint8_t> bytes);

// Columns, the time they cover at each trace speed, and the notes in order of appearance.
std::string info(const TraceBytes& trace);
// column,note,tune,position: one row per column, position as the graph computes it.
std::string columnsCsv(const TraceBytes& trace);

struct Built {
  std::vector<uint8_t> bytes;  // a complete trace file
  std::string error;           // the line and what is wrong; no bytes then
};
// From either a pitch log (each block with a pitch adds the columns of `traceSpeed`, as the
// graph would have drawn it) or the output of columnsCsv (one column per row).
Built fromCsv(std::string_view text, int traceSpeed);

}  // namespace kantorix::tracetool
