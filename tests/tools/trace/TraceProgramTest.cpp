// kantorix-trace as a user runs it: on trace files written here, checking what it prints,
// the pixels of its pictures, its round trips and its refusals.
#include "PngPixels.h"
#include "ProgramRun.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

constexpr int kLabelWidth = 40;    // the picture's label strip
constexpr int kGraphHeight = 374;  // the editor's graph

struct Column {
  int note, tune;
};

// Builds a trace file: a 32-byte header (KXFF and 28 zero bytes), then two bytes for each column,
// note before tune. The cast to char keeps negative values as signed bytes, -1 as 0xFF, without
// any clamping. No columns gives the bare header.
std::string traceBytes(const std::vector<Column>& columns) {
  std::string bytes = "KXFF" + std::string(28, '\0');
  for (const Column& c : columns) bytes += {static_cast<char>(c.note), static_cast<char>(c.tune)};
  return bytes;
}

class TraceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(KANTORIX_BINARY_DIR) / "test-scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that ended before TearDown may have left files here, and several tests check that a
    // file does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& contents) {
    // The stream is a temporary that closes at the end of this statement, so a program started
    // afterwards finds the whole contents in the file. Binary mode keeps the bytes unchanged.
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return (dir_ / name).string();
  }
  // Only forms a name; nothing is created, which the checks for absent outputs rely on.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static ProgramResult trace(const std::vector<std::string>& args, const std::string& input = "") {
    return runProgram(KANTORIX_TRACE_PROGRAM, args, {}, input);
  }

  fs::path dir_;
};

struct Picture : PngPixels {
  // The low 24 bits are red, green and blue from high to low. Bounds instead of one exact colour
  // let shades of the trace's green count as well.
  bool green(int x, int y) const {
    const uint32_t p = at(x, y);
    return ((p >> 16) & 255) < 60 && ((p >> 8) & 255) > 100 && (p & 255) < 60;
  }
  bool dark(int x, int y) const { return ((at(x, y) >> 8) & 255) < 128; }
};

Picture loadPNG(const std::string& path) { return {readPngPixels(path)}; }

// The pixel row of lane k's in-tune line (y = H - 20.5 - 31k covers this row's lower half).
int laneRow(int k) { return kGraphHeight - 21 - 31 * k; }

// One pitch of each pitch class, C4 to B4 at 0 cents, four columns each.
std::vector<Column> scale() {
  std::vector<Column> columns;
  for (int k = 0; k < 12; ++k)
    for (int i = 0; i < 4; ++i) columns.push_back({48 + k, 0});
  return columns;
}

}  // namespace

TEST_F(TraceProgram, InfoGivesTheColumnsTheirTimeAndTheNotes) {
  std::vector<Column> columns(12, {57, 0});
  columns.insert(columns.end(), 6, {58, -20});
  columns.insert(columns.end(), 6, {57, 3});
  ProgramResult r = trace({"info", file("t.kxf", traceBytes(columns))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("columns: 24\n"), std::string::npos) << r.out;
  // Pitches are the columns divided by the speed's columns a pitch: 24 / 6 = 4 and 24 / 2 = 12.
  // The times fit 0.045833 s a pitch: 4 give 0.18 s and 12 give 0.55 s.
  EXPECT_NE(r.out.find("at trace speed 0 (6 columns a pitch): 4 pitches, 0.18 s"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("at trace speed 2 (2 columns a pitch): 12 pitches, 0.55 s"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("notes: 2\n  A4 (note 57): 18 columns\n  B\u266D4 (note 58): 6 columns\n"),
            std::string::npos)
      << r.out;
}

TEST_F(TraceProgram, PngDrawsEachPitchInItsLaneAndLabelsTheLanes) {
  const std::string png = path("t.png");
  ProgramResult r = trace({"png", file("t.kxf", traceBytes(scale())), png, "--width", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = loadPNG(png);
  ASSERT_EQ(p.width, kLabelWidth + 100);
  ASSERT_EQ(p.height, kGraphHeight);
  for (int k = 0; k < 12; ++k) {
    const int x = kLabelWidth + 4 * k + 4;  // inside k's bar (4k + 2.5 ... 4k + 10.5), before the next one
    EXPECT_TRUE(p.green(x, laneRow(k))) << "pitch class " << k << " in its lane";
    EXPECT_FALSE(p.green(x, laneRow((k + 6) % 12))) << "pitch class " << k << " in another lane";
    bool label = false;
    // Any dark pixel within seven rows of the lane's line counts as its label; the strip's last
    // two pixel columns are left out.
    for (int y = laneRow(k) - 7; y <= laneRow(k) + 7; ++y)
      for (int xl = 0; xl < kLabelWidth - 2; ++xl) label = label || p.dark(xl, y);
    EXPECT_TRUE(label) << "label of lane " << k;
    // Lane 11 is the top one: laneRow(11) is 12, so the row 15 above it would be -3, outside the
    // picture.
    if (k == 11) continue;
    bool between = false;
    // Lanes are 31 rows apart, so 15 rows up is about midway to the next one.
    for (int xl = 0; xl < kLabelWidth - 2; ++xl) between = between || p.dark(xl, laneRow(k) - 15);
    EXPECT_FALSE(between) << "nothing drawn between lane " << k << " and the next";
  }
  for (int x = kLabelWidth + 44 + 11; x < p.width; ++x)  // the last bar ends at 44 + 2.5 + 3 + 5
    for (int y = 0; y < kGraphHeight; ++y)
      ASSERT_FALSE(p.green(x, y)) << "trace beyond its 48 columns at " << x;
}

TEST_F(TraceProgram, PngFromALaterColumnStartsThereAtTheLeft) {
  const std::string png = path("part.png");
  ProgramResult r = trace({"png", file("t.kxf", traceBytes(scale())), png, "--first", "8", "--width", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture p = loadPNG(png);
  ASSERT_EQ(p.width, kLabelWidth + 8);
  EXPECT_TRUE(p.green(kLabelWidth + 4, laneRow(2)));  // columns 8...11 are D
  // If --first had no effect, the bar at this place would be C's, in lane 0; hence the check that
  // lane 0 is empty here.
  EXPECT_FALSE(p.green(kLabelWidth + 4, laneRow(0)));
}

TEST_F(TraceProgram, PngOfALongTraceIsDrawnWholeAndWithoutSeams) {
  // More columns than the offscreen renderer draws at once (8192): such a picture once failed
  // ("the graph could not be drawn"). Its pixel columns are those of a narrow picture of the
  // same columns (drawn at once), also across the places where the long one is pieced.
  std::vector<Column> columns;
  // The note changes every three columns and the tune steps through all of -50 to 49, a pattern
  // that repeats only after 900 columns. A piece drawn a few columns off would therefore differ
  // from the narrow picture.
  for (int i = 0; i < 17000; ++i) columns.push_back({48 + (i / 3) % 12, (i * 7) % 100 - 50});
  const std::string t = file("long.kxf", traceBytes(columns));
  ProgramResult whole = trace({"png", t, path("whole.png")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Picture w = loadPNG(path("whole.png"));
  ASSERT_EQ(w.width, kLabelWidth + 17000);
  // The two windows, columns 8100 to 8299 and 16300 to 16499, contain 8192 and 16384, the first
  // two multiples of the renderer's limit.
  for (int first : {8100, 16300}) {
    ProgramResult narrow =
        trace({"png", t, path("narrow.png"), "--first", std::to_string(first), "--width", "200"});
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    const Picture n = loadPNG(path("narrow.png"));
    ASSERT_EQ(n.width, kLabelWidth + 200);
    // Away from the narrow picture's own edges, where its dots end.
    for (int x = 8; x < 192; ++x)
      for (int y = 0; y < kGraphHeight; ++y)
        ASSERT_EQ(w.at(kLabelWidth + first + x, y), n.at(kLabelWidth + x, y))
            << "column " << first + x << " row " << y;
  }
}

TEST_F(TraceProgram, CsvAndFromCsvGiveBackTheSameTraceFile) {
  std::vector<Column> columns = scale();
  columns.push_back({-1, -60});  // as recorded, not clamped
  columns.push_back({127, 127});
  const std::string original = traceBytes(columns);
  ProgramResult csv = trace({"csv", file("t.kxf", original)});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The 38 characters are the header row (27) and the first data row (11), line ends included.
  // Position 15 is 1550 / 100 without its fraction, for lane 0 at 0 cents.
  EXPECT_EQ(csv.out.substr(0, 38), "column,note,tune,position\r\n0,48,0,15\r\n");
  // Column 48 is the first after the scale. Note -1 counts as the lane below C, 31 lower, and is
  // not wrapped round to B.
  EXPECT_NE(csv.out.find("\r\n48,-1,-60,-34\r\n"), std::string::npos);  // -31 + (-1860 + 1550) / 100
  ProgramResult back = trace({"from-csv", "-", path("back.kxf")}, csv.out);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(read(path("back.kxf")), original);
}

TEST_F(TraceProgram, FromCsvOfAPitchLogAddsTheColumnsOfTheTraceSpeed) {
  const std::string log =
      "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n"
      "0.000000,,,,,,0,\r\n"
      "0.045833,440.000,A,4,0,440.000,6,1\r\n"
      "0.091667,468.000,B\u266D,4,7,466.164,6,0\r\n";
  // With the mark left on, the first header field would not equal time_s; csv::parse removes it
  // before reading.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"as the host writes it", log},
      {"re-saved by a spreadsheet with a byte-order mark", "\xEF\xBB\xBF" + log},
  };
  for (const Case& c : cases) {
    // The second case finds t.kxf from the first and must replace it: an existing regular file is
    // no obstacle.
    ProgramResult r = trace({"from-csv", file("log.csv", c.text), path("t.kxf"), "--trace-speed", "1"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    ProgramResult csv = trace({"csv", path("t.kxf")});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // Speed 1 gives four columns a pitch, so the two blocks with a pitch make eight columns; the
    // quiet first block adds none, and column 0 is already A4. The position of note 58 at 7 cents
    // is 310 + (217 + 1550) / 100 = 327, the fraction dropped.
    EXPECT_EQ(csv.out,
              "column,note,tune,position\r\n"
              "0,57,0,294\r\n1,57,0,294\r\n2,57,0,294\r\n3,57,0,294\r\n"
              "4,58,7,327\r\n5,58,7,327\r\n6,58,7,327\r\n7,58,7,327\r\n")
        << c.name;
  }
}

TEST_F(TraceProgram, RefusedTraceFilesSayWhyAndWriteNothing) {
  std::string badMagic = traceBytes({{57, 0}});
  badMagic[0] = 'k';
  std::string badReserved = traceBytes({{57, 0}});
  // Offset 31 is the last of the 28 zero bytes, so the check has to cover the header to its end.
  badReserved[31] = 1;
  // Two of the sizes lie just past a limit: 31 bytes of a 32-byte header, and (1 << 22) + 1 =
  // 4194305 columns where 4194304 are allowed.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "trace data of 0 bytes is shorter than the 32-byte header"},
      {"header cut short", traceBytes({}).substr(0, 31),
       "trace data of 31 bytes is shorter than the 32-byte header"},
      {"other magic", badMagic, "trace header differs at offset 0"},
      {"reserved byte set", badReserved, "trace header differs at offset 31"},
      {"more columns than a trace holds", traceBytes(std::vector<Column>((1 << 22) + 1, {57, 0})),
       "trace of 4194305 columns exceeds the limit of 4194304"},
  };
  for (const Case& c : cases) {
    const std::string in = file("bad.kxf", c.bytes);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"info", in}, {"csv", in}, {"png", in, path("out.png")}}) {
      ProgramResult r = trace(args);
      EXPECT_EQ(r.status, 1) << c.name << " " << args[0];
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << " " << args[0] << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.name << " " << args[0];
    }
    // Nothing but the input may be in the folder. is_empty comes first since the iterator of an
    // empty folder must not be dereferenced, and the count takes new iterators because a
    // directory_iterator passes over its entries once.
    EXPECT_TRUE(fs::is_empty(dir_) ||
                (fs::directory_iterator(dir_)->path().filename() == "bad.kxf" &&
                 std::distance(fs::directory_iterator(dir_), fs::directory_iterator()) == 1))
        << c.name << ": something was written";
  }
}

TEST_F(TraceProgram, RefusedCsvSaysWhichLineAndWritesNoTrace) {
  // The header row tells a pitch log from the column form. In the column form the position must
  // agree with note and tune: note 57 at 0 cents gives 9 * 31 + 15 = 294, so 15 is refused there
  // although it is the right position for a C.
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"not a log", "hello\n", "line 1: the header is not that of a pitch log"},
      {"bad cents", "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\n0.1,440,A,4,99,440,3,0\n",
       "line 2: cents '99'"},
      {"unclosed quote", "column,note,tune,position\n\"0,57,0,294\n",
       "line 2: a quoted field is never closed"},
      {"column out of order", "column,note,tune,position\n0,57,0,294\n2,57,0,294\n",
       "line 3: column '2' is not 1"},
      {"position that does not fit", "column,note,tune,position\n0,57,0,15\n", "line 2: position '15'"},
      {"note beyond a byte", "column,note,tune,position\n0,300,0,15\n", "line 2: note '300'"},
  };
  for (const Case& c : cases) {
    const std::string out = path("out.kxf");
    ProgramResult r = trace({"from-csv", file("in.csv", c.text), out});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
}

TEST_F(TraceProgram, AnOutputNameThatCannotTakeTheFileIsRefusedWithItsReason) {
  // A link, a FIFO or a device there was replaced by the file (png t.kxf /dev/stdout, as root).
  const std::string t = file("t.kxf", traceBytes(scale()));
  const std::string log = file("log.csv", "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n");
  const std::string target = file("target.txt", "kept");
  fs::create_symlink(target, path("link"));
  // An ordinary open for writing would wait here, as the FIFO has no reader; the refusal must come
  // before that.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directories(path("folder"));
  const struct {
    std::string output;
    const char* reason;
  } cases[] = {{path("link"), "it is a symbolic link"},
               {path("fifo"), "it is a FIFO, not a regular file"},
               {path("folder"), "it is a directory, not a regular file"},
               {path("absent/out"), "No such file or directory"}};
  for (const auto& c : cases) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"png", t, c.output}, {"from-csv", log, c.output}}) {
      ProgramResult r = trace(args);
      EXPECT_EQ(r.status, 1) << args[0] << " " << c.output;
      EXPECT_NE(r.err.find("cannot write '" + c.output + "': " + c.reason), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(read(target), "kept");
}

TEST_F(TraceProgram, AStandardOutputThatCannotBeWrittenIsARefusalWithItsReason) {
  const std::string t = file("t.kxf", traceBytes(scale()));
  for (const char* command : {"info", "csv"}) {
    // On /dev/full a write fails for lack of space. Buffered output may meet that only when it is
    // flushed, so the program has to notice a failure of its last flush too. exec makes the status
    // the program's own and not the shell's.
    ProgramResult r = runProgram("/bin/sh", {"-c", std::string("exec '") + KANTORIX_TRACE_PROGRAM + "' " +
                                                       command + " '" + t + "' > /dev/full"});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"), std::string::npos)
        << command << ": " << r.err;
  }
}

TEST_F(TraceProgram, MalformedCommandLinesAreUsageErrors) {
  const std::string t = file("t.kxf", traceBytes({}));
  // Status 2 stands for a command line that cannot be carried out, 1 for a refused file. In order:
  // no command, an unknown one, no input, no output, a zero width, a speed beyond 2 and an unknown
  // option.
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"draw", t},
                                        {"info"},
                                        {"png", t},
                                        {"png", t, path("o.png"), "--width", "0"},
                                        {"from-csv", t, path("o.kxf"), "--trace-speed", "3"},
                                        {"csv", t, "--colour", "red"}}) {
    ProgramResult r = trace(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(path("o.png")));
  EXPECT_FALSE(fs::exists(path("o.kxf")));
  // An output named as its input (once written over it).
  const std::string log = file("log.csv", "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n");
  // The name with ./ in it leads to the same file in another spelling, so comparing the two names
  // as text would miss it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"png", t, t}, {"from-csv", log, path("./log.csv")}}) {
    ProgramResult r = trace(args);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read(t), traceBytes({}));
  EXPECT_EQ(read(log), "time_s,frequency_hz,note,octave,cents,ideal_hz,level,in_tune\r\n");
}

// After "--", names that look like options are files (a take saved as "--take.kxf").
TEST_F(TraceProgram, NamesAfterTheEndOfTheOptionsAreFiles) {
  const std::string t = file("--take.kxf", traceBytes(std::vector<Column>(6, {57, 0})));
  // Run in the file's folder, so that its name is given as it starts.
  ProgramResult r = runProgram("/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" info -- --take.kxf",
                                           KANTORIX_TRACE_PROGRAM, fs::path(t).parent_path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("columns: 6\n"), std::string::npos) << r.out;
  r = trace({"png", "--", t, path("take.png"), "--width", "6"});
  EXPECT_EQ(r.status, 2) << "--width after -- is a file name too, one too many: " << r.err;
}

TEST_F(TraceProgram, AMissingFileOrOneThatIsNoRegularFileIsARefusal) {
  // A folder once aborted the program; a FIFO would have been waited on for ever.
  fs::create_directories(path("folder"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const struct {
    std::string input;
    const char* reason;
  } cases[] = {{path("absent.kxf"), "No such file or directory"},
               {path("folder"), "is a directory, not a regular file"},
               {path("fifo"), "is a FIFO, not a regular file"}};
  for (const auto& c : cases) {
    for (std::string command : {"info", "from-csv"}) {
      std::vector<std::string> args{command, c.input};
      // from-csv also needs an output name; without one the status would be 2 for usage and not 1
      // for the input.
      if (command == "from-csv") args.push_back(path("out.kxf"));
      ProgramResult r = trace(args);
      EXPECT_EQ(r.status, 1) << command << " " << c.input << ": " << r.err;
      EXPECT_NE(r.err.find("cannot read '" + c.input + "': " + c.reason), std::string::npos) << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(path("out.kxf")));
}
