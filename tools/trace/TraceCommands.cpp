/*
 * Carries out the trace tool's commands on data in memory. checkTrace() admits the bytes of a
 * trace file, and info() and columnsCsv() then print from the result. In the other direction
 * fromCsv() looks at the header row to tell a trace CSV from a pitch log and builds trace bytes
 * from either. Refusals come back in the error member of the result, not as exceptions, so callers
 * look there first.
 */
#include "TraceCommands.h"

#include "Csv.h"
#include "KantorixContract.h"
#include "PitchLog.h"
#include "TraceFile.h"
#include "TraceGeometry.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kantorix::tracetool {

namespace {

// Tap blocks a second (each lasts kKantorixTapBlockSeconds), and a block adds at most one
// pitch.
constexpr double kBlocksPerSecond = 1.0 / kKantorixTapBlockSeconds;

// Reads as many records as trace.columns says without checking the size of the bytes, so the trace
// must be one that checkTrace() accepted.
std::vector<KantorixDataFrame> framesOf(const TraceBytes& trace) {
  std::vector<KantorixDataFrame> frames;
  frames.reserve(static_cast<size_t>(trace.columns));
  for (int i = 0; i < trace.columns; ++i) frames.push_back(trace::recordAt(trace.bytes.data(), i));
  return frames;
}

// Expects a table whose first record is the trace CSV header, which fromCsv() has compared;
// reading starts at the record after it.
Built columnsFromTraceCsv(const csv::Table& table) {
  Built built;
  std::vector<KantorixDataFrame> frames;
  for (size_t r = 1; r < table.records.size(); ++r) {
    const csv::Record& rec = table.records[r];
    if (rec.fields.size() == 1 && rec.fields[0].empty()) continue;
    auto refuse = [&](const std::string& what) {
      built.error = "line " + std::to_string(rec.line) + ": " + what;
      return built;
    };
    if (rec.fields.size() != 4) return refuse(std::to_string(rec.fields.size()) + " fields instead of 4");
    long long column = 0, note = 0, tune = 0, position = 0;
    // The column must equal the number of frames so far, which refuses gaps, repeats and changes
    // of order: after column 0 a row with column 2 is "not 1". Skipped empty lines do not count.
    if (!csv::toInt(rec.fields[0], column) || column != static_cast<long long>(frames.size()))
      return refuse("column '" + rec.fields[0] + "' is not " + std::to_string(frames.size()) +
                    ", the next column");
    if (!csv::toInt(rec.fields[1], note) || note < -128 || note > 127)
      return refuse("note '" + rec.fields[1] + "' is not a signed byte");
    if (!csv::toInt(rec.fields[2], tune) || tune < -128 || tune > 127)
      return refuse("tune '" + rec.fields[2] + "' is not a signed byte");
    // The position follows from note and tune and is not stored in the trace, so a row edited in
    // one place only is noticed here. Note and tune are checked first, which keeps these casts in
    // range.
    if (!csv::toInt(rec.fields[3], position) ||
        position != trace::recordedPitchPosition(static_cast<int>(note), static_cast<int>(tune)))
      return refuse("position '" + rec.fields[3] + "' is not the one of note " + rec.fields[1] +
                    " and tune " + rec.fields[2]);
    if (frames.size() >= static_cast<size_t>(trace::kMaxColumns))
      return refuse("more columns than a trace holds");
    frames.push_back({static_cast<int8_t>(note), static_cast<int8_t>(tune)});
  }
  built.bytes = trace::encodeTrace(frames.data(), static_cast<int>(frames.size()));
  return built;
}

Built columnsFromPitchLog(std::string_view text, int traceSpeed) {
  Built built;
  pitchlog::Parsed log = pitchlog::parse(text);
  if (!log.error.empty()) {
    built.error = log.error;
    return built;
  }
  // 6, 4 or 2 columns for the speeds 0, 1 and 2.
  const int count = trace::columnsPerPitch(traceSpeed);
  std::vector<KantorixDataFrame> frames;
  for (const pitchlog::Row& row : log.rows) {
    // A silent block leaves no gap in the trace; the next pitch follows directly.
    if (!row.hasPitch) continue;
    // The log admits octave 10, where pitch class 8 is already 10 * 12 + 8 = 128 and would turn
    // negative in a signed byte.
    if (row.noteIndex < -128 || row.noteIndex > 127) {
      built.error = "note index " + std::to_string(row.noteIndex) + " does not fit a trace column";
      return built;
    }
    // Tested before the pitch is added, so a pitch goes in whole or not at all. With 6 columns
    // each, 699050 pitches make 4194300 columns; one more would pass 4194304.
    if (frames.size() + count > static_cast<size_t>(trace::kMaxColumns)) {
      built.error = "the log makes more columns than a trace holds";
      return built;
    }
    for (int i = 0; i < count; ++i)
      frames.push_back({static_cast<int8_t>(row.noteIndex), static_cast<int8_t>(row.cents)});
  }
  built.bytes = trace::encodeTrace(frames.data(), static_cast<int>(frames.size()));
  return built;
}

}  // namespace

TraceBytes checkTrace(std::vector<uint8_t> bytes) {
  TraceBytes trace;
  trace::TraceFileCheck check = trace::checkTraceBytes(bytes.data(), bytes.size(), trace::kMaxColumns);
  if (!check.accepted) {
    trace.error = check.error;
    return trace;
  }
  trace.columns = check.columns;
  // The bytes are taken over only once accepted; a refused trace carries its error and no bytes.
  trace.bytes = std::move(bytes);
  return trace;
}

std::string info(const TraceBytes& trace) {
  std::string out = "columns: " + std::to_string(trace.columns) + "\n";
  for (int speed = 0; speed < 3; ++speed) {
    const int perPitch = trace::columnsPerPitch(speed);
    // Columns that do not fill a pitch are left out: 10 columns at speed 0 count as one pitch.
    const int pitches = trace.columns / perPitch;
    char text[160];
    std::snprintf(text, sizeof text, "at trace speed %d (%d columns a pitch): %d pitches, %s s of singing\n",
                  speed, perPitch, pitches, csv::fixed(pitches / kBlocksPerSecond, 2).c_str());
    out += text;
  }
  // Notes in the order they first appear, with the columns each takes.
  std::vector<std::pair<int, int>> notes;  // note index, columns
  for (const KantorixDataFrame& f : framesOf(trace)) {
    // A linear search is enough, as a signed byte allows at most 256 different notes. It also
    // keeps the order of first appearance, which a map sorted by note would lose.
    auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == f.note; });
    if (it == notes.end())
      notes.emplace_back(f.note, 1);
    else
      ++it->second;
  }
  out += "notes: " + std::to_string(notes.size()) + "\n";
  for (const auto& [note, columns] : notes)
    out += "  " + pitchlog::noteName(note) + std::to_string(pitchlog::octaveOf(note)) + " (note " +
           std::to_string(note) + "): " + std::to_string(columns) + " columns\n";
  return out;
}

std::string columnsCsv(const TraceBytes& trace) {
  std::string out = csv::record({"column", "note", "tune", "position"});
  int i = 0;
  for (const KantorixDataFrame& f : framesOf(trace)) {
    // Note and tune are written as recorded, without clamping, and the position is computed anew,
    // so columnsFromTraceCsv() can check it when the text is read back.
    out += csv::record({std::to_string(i++), std::to_string(f.note), std::to_string(f.tune),
                        std::to_string(trace::recordedPitchPosition(f.note, f.tune))});
  }
  return out;
}

Built fromCsv(std::string_view text, int traceSpeed) {
  csv::Table table = csv::parse(text);
  Built built;
  if (!table.error.empty()) {
    built.error = table.error;
    return built;
  }
  // Only an exact match of the four names selects the trace form, where traceSpeed plays no part
  // because the columns are listed one by one. Anything else, empty text included, goes to the
  // pitch log reader, which words the refusal.
  if (!table.records.empty() &&
      table.records.front().fields == std::vector<std::string>{"column", "note", "tune", "position"})
    return columnsFromTraceCsv(table);
  return columnsFromPitchLog(text, traceSpeed);
}

}  // namespace kantorix::tracetool
