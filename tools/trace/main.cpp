// kantorix-trace: looks into trace files (.kxf) and makes them from pitch logs.
#include "KantorixVersion.h"
#include "TraceCommands.h"
#include "TracePicture.h"
#include "TraceGeometry.h"

#include <CoreFoundation/KXRegularFile.h>
#include <CoreFoundation/KXWholeFile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace kantorix::tracetool;

namespace {

// The text repeats values that are set in the code: the default trace speed, the exit statuses and
// the label strip's width. Only the width is held to the code by the compiler, so a change to one
// of the others has to be made here by hand.
const char kUsage[] = R"(Usage: kantorix-trace COMMAND [ARGUMENT]...
Looks into Kantorix trace files (.kxf, as the editor's Save button writes them) and makes
them from pitch logs.

Commands
  info FILE.kxf               the columns, the time they cover at each trace speed, and
                              the notes in the order they appear
  csv FILE.kxf                one CSV row per column: column,note,tune,position (note
                              index with C0 = 0, cents, pixels above the grid's bottom)
  png FILE.kxf OUT.png [--width PIXELS] [--first COLUMN]
                              the trace drawn as the editor's graph draws it, one pixel
                              per column: PIXELS columns (default: the whole trace) from
                              COLUMN (default 0), and the twelve lanes labelled in 40
                              pixels more at the left
  from-csv IN.csv OUT.kxf [--trace-speed 0|1|2]
                              a trace file from a pitch log (kantorix-host --pitch-log;
                              each block with a pitch adds 6, 4 or 2 columns by the trace
                              speed, default 2) or from the output of the csv command;
                              IN.csv may be - for standard input
  --                          the end of the options: what follows are file names
  -h, --help                  show this help and exit
  --version                   show the version and exit

A trace file that the editor's graph would refuse (shorter than its 32-byte header, a header
that differs, more columns than a trace holds) is refused here too, with the reason and the
offset, and nothing is written. Files are written whole or not at all.

Exit status: 0 success, 1 a refusal (unreadable or malformed input), 2 a malformed command line.
)";

static_assert(kLabelWidth == 40, "the usage text gives the labels' width");

// Status 1 is for what turns out wrong with files or their content, status 2 for what is wrong in
// the command line itself, including an output that names the input. Success is the plain 0 that
// run returns.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
// Far more than the longest trace (8 MiB) or the pitch log of a day's singing.
constexpr std::size_t kMaxInputBytes = std::size_t(1) << 30;

// Not derived from std::exception, so a handler for library errors, such as the one in
// wholeNumber, does not catch it; it travels up to main.
struct Failure {
  int status;
  std::string message;
};

// Because it never returns, functions with a result, such as wholeNumber and run, may end in a
// call to it without a return statement.
[[noreturn]] void fail(int status, const std::string& message) { throw Failure{status, message}; }

// Returns the bytes unchanged in a string, which may hold zeros: readTrace takes them as binary,
// from-csv as text.
std::string readAll(const std::string& path) {
  if (path == "-")
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  // A folder would make the stream throw, a FIFO or a device would be waited on or read for
  // ever: only a regular file is read.
  std::vector<unsigned char> bytes;
  std::string problem;
  if (!KXReadRegularFile(path, kMaxInputBytes, &bytes, &problem))
    fail(kExitRefused, "cannot read '" + path + "': " + problem);
  return std::string(bytes.begin(), bytes.end());
}

// Turns the error field of checkTrace into a Failure, so a caller that gets a trace back need not
// look at that field again.
TraceBytes readTrace(const std::string& path) {
  std::string text = readAll(path);
  TraceBytes trace = checkTrace(std::vector<uint8_t>(text.begin(), text.end()));
  if (!trace.error.empty()) fail(kExitRefused, "'" + path + "' is refused: " + trace.error);
  return trace;
}

// Before the work: a command's output under its input's name would take the input's place,
// and one that cannot be put under its name would be made for nothing.
void checkOutput(const std::string& input, const std::string& output) {
  std::error_code error;
  // Compares the files themselves rather than their names, so another path to the same file is
  // caught too. With the error argument, an output that does not exist yet gives false instead of
  // an exception.
  if (input != "-" && std::filesystem::equivalent(input, output, error))
    fail(kExitUsage, "'" + output + "' is the input; the output needs another name");
  if (std::string problem; !KXCanPutWholeFile(output, &problem))
    fail(kExitRefused, "cannot write '" + output + "': " + problem);
}

// Whole or not at all, like every file the product writes: an old file of that name stays as
// it was on any failure.
void writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  KXWholeFile file;
  std::string problem;
  // The order matters: commit is reached only when open and write have both succeeded, and the
  // first step that fails leaves its reason in problem.
  if (!file.open(path, &problem) || !file.write(bytes.data(), bytes.size(), &problem) ||
      !file.commit(&problem))
    fail(kExitRefused, "cannot write '" + path + "': " + problem);
}

// The range includes both ends. Text that is no number or too large for a long makes stol throw;
// that case and a number out of range end in the same message.
int wholeNumber(const std::string& option, const std::string& text, int low, int high) {
  try {
    size_t used = 0;
    long value = std::stol(text, &used);
    // stol stops at the first character it cannot use: for "12px" it gives 12 with used at 2 of 4
    // characters, so the comparison refuses the text.
    if (used == text.size() && value >= low && value <= high) return static_cast<int>(value);
  } catch (const std::exception&) {}
  fail(kExitUsage, option + " takes a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not '" + text + "'");
}

// The positional arguments and the options of one command.
struct Arguments {
  std::vector<std::string> positional;
  // Kept in command-line order with repeats; the loops in run assign one after another, so the
  // last value given wins.
  std::vector<std::pair<std::string, std::string>> options;
};

// Options and file names may be mixed. With --width and --first known, "a.kxf --width 300 --
// --b.png" gives the positionals a.kxf and --b.png and the option --width with 300. A single "-"
// is positional, which lets it stand for standard input.
Arguments split(const std::vector<std::string>& args, const std::vector<std::string>& known) {
  Arguments a;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;  // a file whose name starts with "--" can follow
    } else if (!optionsEnded && arg.size() > 2 && arg.rfind("--", 0) == 0) {
      if (std::find(known.begin(), known.end(), arg) == known.end())
        fail(kExitUsage, "unknown option '" + arg + "'");
      if (i + 1 >= args.size()) fail(kExitUsage, arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, and the increment keeps
      // the loop from reading it again.
      a.options.emplace_back(arg, args[++i]);
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

void expectPositional(const Arguments& a, size_t count, const char* what) {
  if (a.positional.size() != count) fail(kExitUsage, std::string("expected ") + what);
}

// Each command checks its arguments before it touches a file, and the output before it reads the
// input. It returns 0 or leaves through fail.
int run(const std::vector<std::string>& args) {
  if (args.empty()) fail(kExitUsage, "no command; see kantorix-trace --help");
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("kantorix-trace %s\n", KANTORIX_VERSION);
    return 0;
  }
  if (command == "info" || command == "csv") {
    Arguments a = split(rest, {});
    expectPositional(a, 1, "one trace file");
    TraceBytes trace = readTrace(a.positional[0]);
    std::string out = command == "info" ? info(trace) : columnsCsv(trace);
    // Output is buffered, so a full disk may show only at fflush. errno is cleared first so that
    // an older error is not reported; if none was set, EIO stands in.
    errno = 0;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      fail(kExitRefused,
           std::string("cannot write to standard output: ") + std::strerror(errno ? errno : EIO));
    return 0;
  }
  if (command == "png") {
    Arguments a = split(rest, {"--width", "--first"});
    expectPositional(a, 2, "a trace file and a PNG file");
    PictureRequest request;
    for (const auto& [option, value] : a.options) {
      // The lower bound is 1 because a width of 0 means the whole trace in PictureRequest, which
      // is what leaving the option out gives.
      if (option == "--width") request.width = wholeNumber(option, value, 1, kMaxPictureWidth);
      if (option == "--first")
        request.firstColumn = wholeNumber(option, value, 0, kantorix::trace::kMaxColumns);
    }
    checkOutput(a.positional[0], a.positional[1]);
    TraceBytes trace = readTrace(a.positional[0]);
    // The first column is checked against this trace only here: with 500 columns, --first 600
    // passes the option's range and is refused now with status 1.
    std::string problem = writeTracePicture(trace, request, a.positional[1]);
    if (!problem.empty()) fail(kExitRefused, problem);
    return 0;
  }
  if (command == "from-csv") {
    Arguments a = split(rest, {"--trace-speed"});
    expectPositional(a, 2, "a CSV file (or -) and a trace file");
    int speed = 2;
    for (const auto& [option, value] : a.options) speed = wholeNumber(option, value, 0, 2);
    checkOutput(a.positional[0], a.positional[1]);
    Built built = fromCsv(readAll(a.positional[0]), speed);
    // Must come before the writing: a refused input has no bytes, and an existing output file
    // stays untouched.
    if (!built.error.empty()) fail(kExitRefused, "'" + a.positional[0] + "' is refused: " + built.error);
    writeWhole(a.positional[1], built.bytes);
    return 0;
  }
  fail(kExitUsage, "unknown command '" + command + "'; see kantorix-trace --help");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    // Messages go to standard error, so they do not mix with the CSV or info text on standard
    // output.
    std::fprintf(stderr, "kantorix-trace: %s\n", f.message.c_str());
    return f.status;
  }
}
