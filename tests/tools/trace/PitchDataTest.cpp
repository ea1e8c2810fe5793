// The CSV form and the pitch log's rows: quoting, reading back, and the refusals of
// malformed logs, each naming the line.
#include "Csv.h"
#include "PitchLog.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kantorix;

// csv::field puts quotes round a text only if it holds a comma, a quote, a CR or an LF. An empty
// text and a non-ASCII sign therefore stay bare, and a quote inside a quoted field is written
// twice.
TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBeAndReadBackUnchanged) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", "A4", "A4"},
      {"empty", "", ""},
      {"comma", "a,b", "\"a,b\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line break", "two\r\nlines", "\"two\r\nlines\""},
      {"sharp sign", "C\u266F", "C\u266F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv::field(c.text), c.written) << c.name;
    // The text stands between two plain fields, so that a separator lost or added by the quoting
    // would show up as a changed neighbour or a different number of fields.
    const csv::Table table = csv::parse(csv::record({"x", c.text, "y"}));
    ASSERT_TRUE(table.error.empty()) << c.name << ": " << table.error;
    ASSERT_EQ(table.records.size(), 1u) << c.name;
    EXPECT_EQ(table.records[0].fields, (std::vector<std::string>{"x", c.text, "y"})) << c.name;
  }
}

TEST(Csv, RecordsCountTheirLinesAcrossQuotedLineBreaks) {
  const csv::Table table = csv::parse("a,\"b\nc\"\r\nd\ne");
  ASSERT_TRUE(table.error.empty()) << table.error;
  ASSERT_EQ(table.records.size(), 3u);
  EXPECT_EQ(table.records[1].line, 3);
  EXPECT_EQ(table.records[2].line, 4);
  EXPECT_EQ(table.records[2].fields, std::vector<std::string>{"e"});
}

// An unclosed quote is reported on the line where it opened, since the reader has run to the end
// of the text by then. The other two refusals name the line the reader has reached.
TEST(Csv, MalformedTextIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b\n\"open", "line 2: a quoted field is never closed"},
      {"a\n\"x\"y,b", "line 2: text after a closing quote"},
      {"a\nb\nc\"d", "line 3: a quote inside an unquoted field"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv::parse(c.text).error, c.error) << c.text;
}

TEST(Csv, NumbersHaveAFixedNumberOfDecimalsAndNoNegativeZero) {
  EXPECT_EQ(csv::fixed(440.0, 3), "440.000");
  EXPECT_EQ(csv::fixed(0.0458333333, 6), "0.045833");
  // At three decimals this comes out as -0.000; csv::fixed drops the sign when nothing but zeros
  // and the point remain.
  EXPECT_EQ(csv::fixed(-0.0000001, 3), "0.000");
  EXPECT_EQ(csv::fixed(-1.25, 1), "-1.2");  // round half to even
  EXPECT_EQ(csv::fixed(NAN, 3), "");
  double value = 0;
  EXPECT_TRUE(csv::toDouble("440.125", value));
  EXPECT_EQ(value, 440.125);
  for (const char* bad : {"", " 1", "1,5", "1e3x", "nan", "inf"})
    EXPECT_FALSE(csv::toDouble(bad, value)) << bad;
}

TEST(PitchLog, RowsAreWrittenAndReadBack) {
  // The values are time, level, hasPitch, frequency, note index, cents, ideal frequency and
  // in-tune flag; the level comes second here but seventh in the written row. Index 58 is 4 * 12 +
  // 10, written as Bb and octave 4.
  pitchlog::Row sung{1.5, 6, true, 466.164, 58, -1, 466.164, true};
  // A block without a pitch keeps its time and level; the other six columns are written empty,
  // in_tune included, and reading them back gives hasPitch false.
  pitchlog::Row quiet{1.545455, 0, false};
  pitchlog::Row low{2.0, 3, true, 27.5, 9, 0, 27.5, true};  // A0
  const std::string text =
      pitchlog::header(pitchlog::Format::csv) + pitchlog::line(sung, pitchlog::Format::csv) +
      pitchlog::line(quiet, pitchlog::Format::csv) + pitchlog::line(low, pitchlog::Format::csv);
  EXPECT_EQ(text,
            "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n"
            "1.500000,466.164,Bb,4,-1,466.164,6,1\r\n"
            "1.545455,,,,,,0,\r\n"
            "2.000000,27.500,A,0,0,27.500,3,1\r\n");
  const pitchlog::Parsed parsed = pitchlog::parse(text);
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  ASSERT_EQ(parsed.rows.size(), 3u);
  EXPECT_EQ(parsed.rows[0].noteIndex, 58);
  EXPECT_EQ(parsed.rows[0].cents, -1);
  EXPECT_TRUE(parsed.rows[0].inTune);
  EXPECT_FALSE(parsed.rows[1].hasPitch);
  EXPECT_EQ(parsed.rows[2].noteIndex, 9);
}

TEST(PitchLog, NotesAreWrittenInAsciiAndReadInEitherSpelling) {
  // A spreadsheet that takes a CSV for Windows-1252 (LibreOffice's conversion, Excel's
  // double-click) showed "F♯" as "Fâ™¯"; "F#" reads the same everywhere.
  const char* ascii[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
  const char* signs[12] = {"C",       "C\u266F", "D",       "E\u266D", "E",       "F",
                           "F\u266F", "G",       "G\u266F", "A",       "B\u266D", "B"};
  const std::string head = pitchlog::header(pitchlog::Format::csv);
  for (int pc = 0; pc < 12; ++pc) {
    const std::string line =
        pitchlog::line({0.5, 5, true, 300.0, 48 + pc, 0, 300.0, true}, pitchlog::Format::csv);
    EXPECT_EQ(line, "0.500000,300.000," + std::string(ascii[pc]) + ",4,0,300.000,5,1\r\n") << pc;
    for (const char* name : {ascii[pc], signs[pc]}) {
      const pitchlog::Parsed parsed = pitchlog::parse(head + "0.5,300," + name + ",4,0,300,5,1\r\n");
      ASSERT_EQ(parsed.error, "") << name;
      EXPECT_EQ(parsed.rows.at(0).noteIndex, 48 + pc) << name;
    }
  }
}

TEST(PitchLog, TheSonicVisualiserFormIsTimeAndHertzOfTheBlocksWithAPitch) {
  EXPECT_EQ(pitchlog::header(pitchlog::Format::sv), "");
  EXPECT_EQ(pitchlog::line({0.25, 5, true, 261.626, 48, 0, 261.626, true}, pitchlog::Format::sv),
            "0.250000,261.626\n");
  EXPECT_EQ(pitchlog::line({0.30, 0, false}, pitchlog::Format::sv), "");
}

TEST(PitchLog, MalformedLogsAreRefusedWithTheLine) {
  const std::string head = "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"no header", "", "line 1: no header row"},
      {"another header", "time,Hz\n", "line 1: the header is not that of a pitch log"},
      {"semicolons", "time_s;frequency_hz;note;octave;cents;ideal_hz;level;in_tune\r\n",
       "line 1: the fields are separated by ';', not ','"},
      {"short row", head + "0.1,440,A\n", "line 2: 3 fields instead of 8"},
      {"bad time", head + "x,,,,,,0,\n", "line 2: time_s 'x' is not a time"},
      {"negative time", head + "-1,,,,,,0,\n", "line 2: time_s '-1'"},
      {"bad level", head + "0.1,,,,,,high,\n", "line 2: level 'high'"},
      {"note without frequency", head + "0.1,,A,4,0,440,3,1\n",
       "line 2: note is given for a block without a frequency"},
      {"bad frequency", head + "0.1,-440,A,4,0,440,3,1\n", "line 2: frequency_hz '-440'"},
      {"bad note", head + "0.1,440,H,4,0,440,3,1\n", "line 2: note 'H' is not a note name"},
      {"bad octave", head + "0.1,440,A,four,0,440,3,1\n", "line 2: octave 'four'"},
      {"cents out of range", head + "0.1,440,A,4,50,440,3,1\n", "line 2: cents '50' is not within -50...+49"},
      {"bad in tune", head + "0.1,440,A,4,0,440,3,yes\n", "line 2: in_tune 'yes' is neither 0 nor 1"},
      {"third line", head + "0.1,,,,,,0,\n0.2,440,A,4,0,,3,1\n", "line 3: ideal_hz ''"},
  };
  for (const Case& c : cases) {
    const pitchlog::Parsed parsed = pitchlog::parse(c.text);
    // rfind from position 0 can match only at the start, so the expected text is a prefix: the
    // line and the cause are fixed, the rest of the message is free.
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << c.name << ": " << parsed.error;
    // One bad row discards the good rows before it too: the last case has a good second line and
    // still gives none.
    EXPECT_TRUE(parsed.rows.empty()) << c.name;
  }
}
