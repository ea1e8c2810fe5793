#include "PitchLog.h"

#include "Csv.h"
#include "NoteNames.h"

#include <algorithm>
#include <iterator>

namespace kantorix::pitchlog {

namespace {

// The positions here are the indices f[0] to f[7] used in line() and parse(); a change of order
// must be made in all three.
constexpr const char* kColumns[] = {"time_s", "frequency_hz", "note",  "octave",
                                    "cents",  "ideal_hz",     "level", "in_tune"};
constexpr int kColumnCount = 8;

// Floor division, so that notes below C0 keep a pitch class of 0...11.
int floorDiv12(int n) { return n >= 0 ? n / 12 : -((-n + 11) / 12); }

// The note as the log writes it: "C", "C#", "Eb", ... in ASCII, like the rest of the file. A
// spreadsheet that opens a CSV as Windows-1252 (LibreOffice's conversion, Excel's double-click)
// showed the editor's "F♯" as "Fâ™¯".
std::string asciiNoteName(int pitchClass) {
  std::string name(1, analysis::NoteLetter(pitchClass));
  if (analysis::NoteAccidental(pitchClass) == analysis::kAccidentalSharp) name += '#';
  if (analysis::NoteAccidental(pitchClass) == analysis::kAccidentalFlat) name += 'b';
  return name;
}

// Either spelling: logs written before the names were ASCII have the editor's signs.
int pitchClassOfName(const std::string& name) {
  for (int pc = 0; pc < 12; ++pc)
    if (name == asciiNoteName(pc) || name == analysis::NoteDisplayNameUTF8(pc)) return pc;
  return -1;
}

}  // namespace

// For index -1 the floor division gives -1, so the pitch class is -1 + 12 = 11 and the octave -1;
// plain division would give a pitch class of -1.
std::string noteName(int noteIndex) {
  return std::string(analysis::NoteDisplayNameUTF8(noteIndex - 12 * floorDiv12(noteIndex)));
}

int octaveOf(int noteIndex) { return floorDiv12(noteIndex); }

std::string header(Format format) {
  if (format == Format::sv) return "";
  return csv::record(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
}

std::string line(const Row& row, Format format) {
  if (format == Format::sv) {
    if (!row.hasPitch) return "";
    return csv::fixed(row.time, 6) + "," + csv::fixed(row.frequency, 3) + "\n";
  }
  std::vector<std::string> f{csv::fixed(row.time, 6), "", "", "", "", "", std::to_string(row.level), ""};
  if (row.hasPitch) {
    f[1] = csv::fixed(row.frequency, 3);
    f[2] = asciiNoteName(row.noteIndex);
    f[3] = std::to_string(octaveOf(row.noteIndex));
    f[4] = std::to_string(row.cents);
    f[5] = csv::fixed(row.idealFrequency, 3);
    f[7] = row.inTune ? "1" : "0";
  }
  return csv::record(f);
}

namespace {

// The first record must be the header row; an empty string when it is.
std::string headerProblem(const csv::Table& table) {
  if (table.records.empty()) return "line 1: no header row";
  const auto& head = table.records.front().fields;
  // A spreadsheet set to a decimal comma saves its CSV with ';' between the fields (and ','
  // in the numbers): the header looks right at a glance, so say what differs.
  if (head.size() == 1 && head[0].find(';') != std::string::npos)
    return "line 1: the fields are separated by ';', not ',' (a spreadsheet set to a decimal comma "
           "saves so: save as CSV with ',' between the fields and '.' as the decimal mark)";
  if (head.size() != kColumnCount || !std::equal(head.begin(), head.end(), std::begin(kColumns)))
    return "line 1: the header is not that of a pitch log (" +
           header(Format::csv).substr(0, header(Format::csv).size() - 2) + ")";
  return "";
}

// Reads one row's fields into `row`; what is wrong with them, or an empty string.
std::string readRow(const std::vector<std::string>& f, Row& row) {
  long long number = 0;
  if (!csv::toDouble(f[0], row.time) || row.time < 0) return "time_s '" + f[0] + "' is not a time in seconds";
  if (!csv::toInt(f[6], number) || number < 0 || number > 1000) return "level '" + f[6] + "' is not a level";
  row.level = static_cast<int>(number);
  row.hasPitch = !f[1].empty();
  if (!row.hasPitch) {
    for (int i : {2, 3, 4, 5, 7})
      if (!f[i].empty()) return std::string(kColumns[i]) + " is given for a block without a frequency";
    return "";
  }
  if (!csv::toDouble(f[1], row.frequency) || row.frequency <= 0)
    return "frequency_hz '" + f[1] + "' is not a frequency";
  const int pc = pitchClassOfName(f[2]);
  if (pc < 0) return "note '" + f[2] + "' is not a note name";
  long long octave = 0;
  if (!csv::toInt(f[3], octave) || octave < -1 || octave > 10)
    return "octave '" + f[3] + "' is not an octave";
  row.noteIndex = static_cast<int>(octave) * 12 + pc;
  if (!csv::toInt(f[4], number) || number < -50 || number > 49)
    return "cents '" + f[4] + "' is not within -50...+49";
  row.cents = static_cast<int>(number);
  if (!csv::toDouble(f[5], row.idealFrequency) || row.idealFrequency <= 0)
    return "ideal_hz '" + f[5] + "' is not a frequency";
  if (f[7] != "0" && f[7] != "1") return "in_tune '" + f[7] + "' is neither 0 nor 1";
  row.inTune = f[7] == "1";
  return "";
}

}  // namespace

Parsed parse(std::string_view text) {
  Parsed parsed;
  csv::Table table = csv::parse(text);
  if (!table.error.empty()) {
    parsed.error = table.error;
    return parsed;
  }
  if (std::string problem = headerProblem(table); !problem.empty()) {
    parsed.error = problem;
    return parsed;
  }
  for (size_t r = 1; r < table.records.size(); ++r) {
    const csv::Record& rec = table.records[r];
    auto refuse = [&](const std::string& what) {
      parsed.rows.clear();
      parsed.error = "line " + std::to_string(rec.line) + ": " + what;
      return parsed;
    };
    if (rec.fields.size() == 1 && rec.fields[0].empty()) continue;  // an empty line
    if (rec.fields.size() != kColumnCount)
      return refuse(std::to_string(rec.fields.size()) + " fields instead of " + std::to_string(kColumnCount));
    Row row;
    if (std::string problem = readRow(rec.fields, row); !problem.empty()) return refuse(problem);
    parsed.rows.push_back(row);
  }
  return parsed;
}

}  // namespace kantorix::pitchlog
