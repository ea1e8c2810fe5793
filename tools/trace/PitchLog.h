// The pitch log: one row per tap block the editor handled, with the values the editor showed
// for it. Written by kantorix-host (--pitch-log), read back by kantorix-trace from-csv.
//
// csv: a header row, then
//   time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune
//   0.045833,440.012,A,4,0,440.000,6,1
// time of the block's first frame on the audio clock; the pitch fields are empty for a block
// without an accepted pitch. RFC 4180, CRLF, "." as the decimal mark, ASCII throughout (the
// note as C, C#, D, Eb, ..., Bb, B; the reader also takes the editor's C♯ and E♭).
// sv: "time,Hz" lines without a header, only the blocks with a pitch, as Sonic Visualiser
// imports a time-value layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kantorix::pitchlog {

enum class Format { csv, sv };

struct Row {
  double time = 0;  // seconds
  int level = 0;    // the level meter's level, 0...8 (more above full scale)
  bool hasPitch = false;
  // Only with a pitch:
  double frequency = 0;       // Hz, as detected
  int noteIndex = 0;          // C0 = 0, A4 = 57
  int cents = 0;              // -50...+49
  double idealFrequency = 0;  // Hz
  bool inTune = false;
};

// The header row, or "" for a format without one.
std::string header(Format format);
// One row, with its line end; "" for a row the format leaves out.
std::string line(const Row& row, Format format);

struct Parsed {
  std::vector<Row> rows;
  std::string error;  // empty when the whole text was read; else the line and what is wrong
};
// Reads the csv form (header required). Every field is checked; nothing is guessed.
Parsed parse(std::string_view text);

// "C", "C♯", ... "B" for a note index; octave by scientific pitch notation.
std::string noteName(int noteIndex);
int octaveOf(int noteIndex);

}  // namespace kantorix::pitchlog
