/*
 * Turns the command line into a HostOptions. Two tables built over the result drive the loop: one
 * maps a flag to the bool it sets, the other maps an option to a handler that checks its text and
 * stores it. Small parsers turn that text into numbers, sizes, schedules and note presses. A
 * refusal goes through usageError, which throws, so the caller gets a finished result or an
 * exception and never a half-filled one. Files and devices are not touched here; their names are
 * checked only as text.
 */
#include "HostOptions.h"

#include "HostError.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace {

// A raw string, shown exactly as typed, line breaks and indentation included; a closing
// parenthesis directly followed by a double quote would end it early. The ranges and defaults in
// it are prose, not derived from the checks below, so a changed limit has to be changed here as
// well.
const char kUsage[] = R"(Usage: kantorix-host [OPTION]...
Runs the Kantorix effect on audio and shows its editor.

The unit
  --list                      list the effect components found and exit
  --component PATH            load the component bundle at PATH instead of searching
                              (the folders of KANTORIX_PLUGIN_PATH, ~/.local/lib/audio-units,
                              /usr/local/lib/audio-units, /usr/lib/audio-units, then the
                              lib/audio-units folder installed with this program, or the
                              build tree's plugins folder; the first effect found is used)
  --component none            no unit: the input goes to the output untouched
                              (a reference rendering to compare against)
  --entry factory|component   create the unit through its factory function (default)
                              or its Component Manager entry
  --param ID=VALUE            set parameter ID before rendering (repeatable); a value
                              outside the parameter's range is refused, not clamped,
                              and so is a fraction for an on/off or a choice; an ID the
                              unit lacks is refused with the IDs and names it has
  --preset FILE.aupreset      restore the unit's state from FILE before rendering
  --save-preset FILE.aupreset
                              save the unit's state to FILE after rendering; without
                              --input, --output and editor outputs, at once, rendering nothing

Audio
  --input demo|FILE|jack|mic[:DEVICE]|live
                              the built-in sung phrase (default), an audio file (WAV,
                              FLAC, OGG ...), live JACK input ports, a microphone through
                              the desktop's sound server (PipeWire, PulseAudio or ALSA;
                              DEVICE as --list-inputs names it, default: the default
                              input), or live: JACK when a JACK server runs, else the
                              default microphone (the desktop entry's choice)
  --list-inputs               list the microphones and other capture devices and exit
  --gain DB                   scale the input by DB decibels before the unit (-60 to 60)
  --connect PORT              with --input jack: connect this JACK port to our next input
                              (repeatable; default: the first physical capture ports)
  --jack-name NAME            the JACK client's name (default kantorix-host)
  --output FILE|jack|none|auto
                              write a file (.wav 32-bit float, .flac 24-bit, .ogg),
                              play to JACK, or discard; auto (default): JACK when a JACK
                              server runs, else OUTDIR/kantorix-output.wav with
                              --output-dir, else nothing
  --output-dir OUTDIR         folder for outputs that were not named (without it, none is
                              written): the audio with --output auto, and from a headless
                              editor OUTDIR/kantorix-screenshot.png and OUTDIR/kantorix-trace.kxf
  --rate HZ                   sample rate, 8000-192000 (default: the input's; the demo
                              uses 48000, or the JACK server's rate)
  --channels N                channels, 1-8 (default: the input's; the demo uses 2, live
                              input 1: a microphone is one channel)
  --interleaved               one interleaved buffer instead of one buffer per channel
  --frames N|random[:SEED]    frames per render call, 1-4096 (default 512), or random
                              counts in 1-4096 from SEED (default 1); with JACK the most
                              per call, each JACK period rendered in calls of at most that
  --fast                      an exact offline render, as fast as possible: the editor
                              runs in lock-step with the audio, its timers and --press
                              on the audio clock, so a run gives the same output every time
  --duration SECONDS          stop after this much audio (default: the whole input;
                              JACK input runs until interrupted)

The editor
  --headless                  no window: the editor draws offscreen (also without a
                              display). In a window the editor stays open after the audio
                              has ended, until it is closed. Closing the window ends the
                              run with status 0: an output file is kept when the audio
                              had ended, and discarded (never left partly written) when
                              the window was closed before the end of the input
  --no-editor                 run the unit without its editor (its tap blocks are dropped)
  --screenshot FILE.png       write the editor window at the end
  --save-trace FILE.kxf       save the trace at the end through the editor's Save button
  --open-trace FILE.kxf       show a saved trace in the graph; the run's audio (the demo
                              without --input) draws on after it
  --press NOTE[+shift|+control]@SECONDS
                              press a note button (C, C#, Db, ... B) at a moment of the
                              audio; +shift an octave up, +control an octave down
                              (repeatable)
  --window-size W×H           the editor window's size in points (WxH also; pixels at
                              scale 1), for this run; it is never smaller than the
                              editor's own size (852×696) and always as tall. Without it
                              the window opens at the size the user last dragged it to
                              (kept per user), else at the editor's own size
  --scale 1|1.5|2             the editor window's scale: its pixels per point, for HiDPI
                              screens (other values go to the nearest). Without it:
                              GDK_SCALE, else QT_SCALE_FACTOR, else the X server's Xft.dpi
                              over 96, else 1
  --filter on|off             the editor's "Filter noise" choice: band-limit its copy of
                              the input before detecting the pitch; remembered for the
                              user (as clicking the check box is) from this run on

Reporting
  --pitch-log FILE.csv|-      the editor's analysis, one CSV row per tap block it handled:
                              time_s (the block's first frame on the audio clock),
                              frequency_hz, note, octave, cents (whole, toward zero),
                              ideal_hz, level (the input meter's 0 to 8, more over full
                              scale), in_tune (0 or 1); a block without an accepted pitch
                              has only time_s and level; - writes to standard output,
                              a line at a time (the host's own messages then go to standard
                              error). A file is written when the run has succeeded
  --pitch-log-format csv|sv   csv (default), or sv: time,Hz lines of the blocks with a
                              pitch, as Sonic Visualiser imports a time-value layer
  --cpu-report                at exit, the CPU time of the render thread and of the main
                              thread, each as percent of one core over the run
  --alert-errors              with a display (not --headless), as the desktop entry runs:
                              when the run cannot start or ends with an error, show why in
                              an alert window too and exit once it is closed; a run without
                              its editor's window is such an error
  -h, --help                  show this help and exit
  --version                   show the version and exit

At exit a summary gives the audio rendered, the real-time factor, the tap blocks the unit
handed to the editor as counted on their way (one per rate/22 frames, 2181 at 48 kHz),
whether the editor had handled them all, and the pitches it accepted.

Exit status: 0 success, 1 a refusal (bad file, unknown component, a parameter value outside
the unit's range ...), 2 a malformed command line (an option's value outside what this help
gives for it among them).
)";

// Throws with status 2, where HostError alone would default to 1. Callers rely on it not
// returning: after a failed check they go straight on to use the value, with no return of their
// own.
[[noreturn]] void usageError(const std::string& message) {
  throw HostError(message + " (see --help)", kExitUsage);
}

// A file, folder or name: an empty one (an unset shell variable, say) is refused rather
// than taken as the option not given.
const std::string& nonEmpty(const std::string& option, const std::string& text) {
  if (text.empty()) usageError(option + ": empty");
  // Hands back the caller's own string, not a copy, so the result is good only while that string
  // lives. The handlers below copy it into the options at once.
  return text;
}

// Accepts a finite number that fills the whole text. Because NaN and infinity stop here, callers
// can test ranges with plain comparisons, which a NaN would slip through.
double parseNumber(const std::string& option, const std::string& text) {
  // strtod sets errno on a range error but does not clear it on success, so a value left from an
  // earlier call would look like a failure.
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The end pointer catches trailing text: for "12dB" it stops at the d, short of the end. ERANGE
  // refuses magnitudes too large for a double, such as 1e999, and isfinite refuses the words "inf"
  // and "nan", which strtod reads as valid.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
    usageError(option + ": '" + text + "' is not a number");
  return value;
}

uint64_t parseUnsigned(const std::string& option, const std::string& text) {
  // Digits are checked first because strtoull would also take leading spaces and a sign, and would
  // turn "-1" into the largest 64-bit value instead of failing.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    usageError(option + ": '" + text + "' is not a whole number");
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // Past the digit check the only failure left is a number beyond 64 bits, which strtoull reports
  // through ERANGE.
  if (errno == ERANGE) usageError(option + ": '" + text + "' is too large");
  return value;
}

// "W×H" or "WxH", each side 1 to 8192 pixels.
std::pair<int, int> parseWindowSize(const std::string& text) {
  const std::string option = "--window-size";
  // The multiplication sign is looked for first, as a byte sequence; only without it does a plain
  // x or X count as the separator.
  size_t at = text.find("\u00D7");
  size_t skip = 2;  // the UTF-8 bytes of ×
  if (at == std::string::npos) {
    at = text.find_first_of("xX");
    skip = 1;
  }
  if (at == std::string::npos) usageError(option + ": '" + text + "' is not WIDTH×HEIGHT");
  const uint64_t w = parseUnsigned(option, text.substr(0, at));
  // The height starts after the separator's bytes: in "852x696" the x is at 3 and the height at 4,
  // while with the two-byte sign it is at 5. A second separator, as in "1x2x3", stays in this part
  // and fails the digit check, as does a missing side.
  const uint64_t h = parseUnsigned(option, text.substr(at + skip));
  // Compared while still 64 bits wide, so a huge number is refused here and cannot wrap into range
  // in the narrowing to int below.
  if (w < 1 || h < 1 || w > 8192 || h > 8192)
    usageError(option + ": '" + text + "' is outside 1×1 to 8192×8192");
  return {int(w), int(h)};
}

// Takes "random", "random:SEED" or a count. The word alone means seed 1, so even a run without a
// chosen seed can be repeated.
FrameSchedule parseFrames(const std::string& text) {
  if (text.rfind("random", 0) == 0) {
    std::string rest = text.substr(6);
    if (rest.empty()) return FrameSchedule::random(1);
    // Anything but a colon after the word is refused, so "random7" is an error and not seed 7.
    // "random:" gets past this line, but its empty seed is refused by parseUnsigned.
    if (rest[0] != ':') usageError("--frames: '" + text + "' is neither N nor random[:SEED]");
    return FrameSchedule::random(parseUnsigned("--frames", rest.substr(1)));
  }
  uint64_t n = parseUnsigned("--frames", text);
  // Zero has to be refused: FrameSchedule divides by the fixed count when it describes a JACK
  // period. The upper limit is spelled out in the message, apart from the constant.
  if (n < 1 || n > FrameSchedule::kMaxFrames) usageError("--frames: " + text + " is outside 1-4096");
  return FrameSchedule::fixed(static_cast<uint32_t>(n));
}

// Splits at the first equals sign: "3=0.5" gives ID 3 and value 0.5. Only the form is judged here,
// since whether the unit has that ID, and its range, cannot be known from the text.
ParameterAssignment parseParam(const std::string& text) {
  auto eq = text.find('=');
  if (eq == std::string::npos) usageError("--param: '" + text + "' is not ID=VALUE");
  ParameterAssignment p;
  uint64_t id = parseUnsigned("--param", text.substr(0, eq));
  // The ID is read as 64 bits and checked before the cast; otherwise 4294967296 would wrap to 0
  // and set a different parameter.
  if (id > UINT32_MAX) usageError("--param: parameter ID " + text.substr(0, eq) + " is too large");
  p.id = static_cast<uint32_t>(id);
  p.value = static_cast<float>(parseNumber("--param", text.substr(eq + 1)));
  p.text = text;
  return p;
}

NotePress parsePress(const std::string& text) {
  auto at = text.rfind('@');
  if (at == std::string::npos) usageError("--press: '" + text + "' is not NOTE[+shift|+control]@SECONDS");
  NotePress press;
  press.text = text;
  std::string note = text.substr(0, at);
  auto plus = note.find('+');
  if (plus != std::string::npos) {
    // Everything after the first plus is one modifier, so "C+shift+control" yields "shift+control"
    // and is refused; a press carries at most one of the two.
    std::string modifier = note.substr(plus + 1);
    note = note.substr(0, plus);
    if (modifier == "shift")
      press.shift = true;
    else if (modifier == "control")
      press.control = true;
    else
      usageError("--press: unknown modifier '+" + modifier + "' (use +shift or +control)");
  }
  press.pitchClass = pitchClassFromName(note);
  // The lookup answers -1 for a name it does not know, which also covers an empty note, as in
  // "@3".
  if (press.pitchClass < 0) usageError("--press: '" + note + "' is not a note name (C, C#, Db ... B)");
  press.seconds = parseNumber("--press", text.substr(at + 1));
  // Zero is allowed and means the very start of the audio.
  if (press.seconds < 0) usageError("--press: the time " + text.substr(at + 1) + " is negative");
  return press;
}

}  // namespace

const char* hostUsage() { return kUsage; }

// Returns 0 for C up to 11 for B, or -1 for an unknown name. The first letter may be in either
// case, but the accidental is matched as written: "bb" is B flat, 10, while "BB" is refused.
// Double accidentals are refused too.
int pitchClassFromName(const std::string& name) {
  static const std::map<std::string, int> letters = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5},
                                                     {"G", 7}, {"A", 9}, {"B", 11}};
  if (name.empty()) return -1;
  // The cast to unsigned char matters: toupper is undefined for negative values, which a byte of a
  // UTF-8 character can be where char is signed.
  std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  auto it = letters.find(letter);
  if (it == letters.end()) return -1;
  std::string accidental = name.substr(1);
  int shift = 0;
  if (accidental.empty())
    shift = 0;
  else if (accidental == "#" || accidental == "s" || accidental == "\u266F")
    shift = 1;
  else if (accidental == "b" || accidental == "f" || accidental == "\u266D")
    shift = -1;
  else
    return -1;
  // Adding 12 before the remainder keeps C flat from going negative: 0 - 1 + 12 = 11, which is B.
  // B sharp wraps the other way: 11 + 1 + 12 = 24, which gives 0, C.
  return (it->second + shift + 12) % 12;
}

namespace {

using OptionHandler = std::function<void(const std::string&)>;

// The options that take a value, each with what it checks and sets; one entry an option, so
// it reads as the table it is.
std::map<std::string, OptionHandler> valuedOptions(HostOptions& o) {
  // The handlers hold a reference to the options object and write straight into it, so this map
  // must not outlive it. A handler throws before it stores a bad value. Those that assign let the
  // last use of a repeated option win; the push_back ones, --param, --connect and --press, collect
  // each use in order.
  return {
      {"--component", [&](const std::string& v) { o.component = nonEmpty("--component", v); }},
      {"--entry",
       [&](const std::string& v) {
         if (v == "factory")
           o.entry = EntryPoint::factory;
         else if (v == "component")
           o.entry = EntryPoint::component;
         else
           usageError("--entry: '" + v + "' is neither factory nor component");
       }},
      {"--rate",
       [&](const std::string& v) {
         double r = parseNumber("--rate", v);
         // Both ends are allowed, as in the other range checks in this table.
         if (r < 8000 || r > 192000) usageError("--rate: " + v + " Hz is outside 8000-192000 Hz");
         // Audio files and JACK know whole rates only.
         if (r != std::floor(r)) usageError("--rate: " + v + " is not a whole number of Hz");
         o.rate = r;
       }},
      {"--channels",
       [&](const std::string& v) {
         uint64_t n = parseUnsigned("--channels", v);
         if (n < 1 || n > 8) usageError("--channels: " + v + " is outside 1-8");
         o.channels = static_cast<uint32_t>(n);
       }},
      {"--frames", [&](const std::string& v) { o.frames = parseFrames(v); }},
      {"--input",
       [&](const std::string& v) {
         o.input = nonEmpty("--input", v);
         // "mic:$DEVICE" with the variable unset would quietly open the default microphone.
         if (o.input == "mic:")
           usageError(
               "--input mic: names no device; give mic:DEVICE (see --list-inputs), or mic for the "
               "default one");
         // Records that the user chose the input, which the stored text alone cannot tell: typing
         // the default explicitly would look the same as leaving it out.
         o.inputGiven = true;
       }},
      {"--output", [&](const std::string& v) { o.output = nonEmpty("--output", v); }},
      {"--output-dir", [&](const std::string& v) { o.outputDir = nonEmpty("--output-dir", v); }},
      {"--duration",
       [&](const std::string& v) {
         double d = parseNumber("--duration", v);
         // Zero is refused along with negative times; to leave the length open, the option is left
         // out.
         if (d <= 0) usageError("--duration: " + v + " is not a positive number of seconds");
         if (d > 1e7) usageError("--duration: " + v + " s is more than 10^7 s");
         o.duration = d;
       }},
      {"--param", [&](const std::string& v) { o.params.push_back(parseParam(v)); }},
      {"--gain",
       [&](const std::string& v) {
         double db = parseNumber("--gain", v);
         // The limit is symmetric and inclusive. The message and the help spell out 60 by hand, so
         // a new kMaxGainDb needs both edited.
         if (db < -kMaxGainDb || db > kMaxGainDb) usageError("--gain: " + v + " dB is outside -60 to 60 dB");
         o.gainDb = static_cast<float>(db);
       }},
      {"--connect", [&](const std::string& v) { o.jackConnect.push_back(nonEmpty("--connect", v)); }},
      {"--jack-name", [&](const std::string& v) { o.jackName = nonEmpty("--jack-name", v); }},
      {"--preset", [&](const std::string& v) { o.preset = nonEmpty("--preset", v); }},
      {"--save-preset", [&](const std::string& v) { o.savePreset = nonEmpty("--save-preset", v); }},
      {"--screenshot", [&](const std::string& v) { o.screenshot = nonEmpty("--screenshot", v); }},
      {"--save-trace", [&](const std::string& v) { o.saveTrace = nonEmpty("--save-trace", v); }},
      {"--open-trace", [&](const std::string& v) { o.openTrace = nonEmpty("--open-trace", v); }},
      {"--pitch-log", [&](const std::string& v) { o.pitchLog = nonEmpty("--pitch-log", v); }},
      {"--pitch-log-format",
       [&](const std::string& v) { o.pitchLogFormat = nonEmpty("--pitch-log-format", v); }},
      {"--press", [&](const std::string& v) { o.presses.push_back(parsePress(v)); }},
      {"--window-size", [&](const std::string& v) { o.windowSize = parseWindowSize(v); }},
      {"--scale",
       [&](const std::string& v) {
         const double scale = parseNumber("--scale", v);
         // Only the sign is checked: 1.25 passes and is stored as typed, not rounded to one of the
         // listed scales here.
         if (!(scale > 0)) usageError("--scale: " + v + " is not a positive number (1, 1.5 or 2)");
         o.scale = scale;
       }},
      {"--filter",
       [&](const std::string& v) {
         if (v != "on" && v != "off") usageError("--filter: '" + v + "' is neither on nor off");
         o.filterNoise = v == "on";
       }},
  };
}

// Maps each flag to the bool it turns on; a flag can only set, so repeating one changes nothing.
// The pointers lead into the caller's options object, which must stay in place while the map is
// used. Both help spellings share one bool.
std::map<std::string, bool*> flagOptions(HostOptions& o) {
  return {
      {"--help", &o.help},
      {"-h", &o.help},
      {"--version", &o.version},
      {"--list", &o.list},
      {"--list-inputs", &o.listInputs},
      {"--interleaved", &o.interleaved},
      {"--fast", &o.fast},
      {"--headless", &o.headless},
      {"--no-editor", &o.noEditor},
      {"--cpu-report", &o.cpuReport},
      {"--alert-errors", &o.alertErrors},
  };
}

}  // namespace

// Reads the arguments from left to right and throws at the first bad one. Asking for help does not
// end the loop, so a malformed option after --help is still refused.
HostOptions parseHostOptions(int argc, const char* const* argv) {
  HostOptions o;
  // Both tables point into the local result, so it is created before them and they are used only
  // while it is alive in this function.
  const std::map<std::string, OptionHandler> valued = valuedOptions(o);
  const std::map<std::string, bool*> flags = flagOptions(o);

  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    bool inlineValue = false;
    // Only a double dash allows the "name=value" form; "-h=1" stays whole and ends up as an
    // unknown option.
    if (arg.rfind("--", 0) == 0) {
      auto eq = arg.find('=');
      // The first equals sign separates name and value, and later ones belong to the value:
      // "--param=3=0.5" gives the name --param and the value "3=0.5".
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        // Noted separately because an empty value is still a value: "--output=" must reach its
        // handler and be refused there, not swallow the next argument.
        inlineValue = true;
      }
    }
    if (auto f = flags.find(name); f != flags.end()) {
      // A flag with a value is refused whatever the value says, so "--fast=no" cannot switch the
      // flag on by accident.
      if (inlineValue) usageError("option '" + name + "' takes no value");
      *f->second = true;
    } else if (auto v = valued.find(name); v != valued.end()) {
      if (!inlineValue) {
        if (i + 1 >= argc) usageError("option '" + name + "' needs a value");
        // The next argument is taken as it is, even when it begins with a dash. That is what lets
        // "--gain -6" and "--pitch-log -" work, and it also means "--output --fast" names a file
        // "--fast". The increment keeps the loop from reading the value again as an option.
        value = argv[++i];
      }
      v->second(value);
    } else if (!arg.empty() && arg[0] == '-') {
      usageError("unknown option '" + name + "'");
    } else {
      // There are no positional arguments, so a bare word is an error, and so is an empty string,
      // which is why the branch above tests for empty before looking at the first character.
      usageError("unexpected argument '" + arg + "'");
    }
  }
  return o;
}
