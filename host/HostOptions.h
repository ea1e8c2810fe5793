// The command line of kantorix-host: what the user asked for, checked for form and range.
// Whether the input, the unit or a file can give it is decided later, at setup.
#pragma once

#include "FrameSchedule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class EntryPoint { factory, component };

// --gain takes -60 to 60 dB.
inline constexpr double kMaxGainDb = 60;

struct ParameterAssignment {
  uint32_t id = 0;
  float value = 0;
  std::string text;  // as the user wrote it, for messages
};

// --press NOTE[+shift|+control]@SECONDS: a note button pressed at a moment of the audio.
struct NotePress {
  int pitchClass = 0;    // 0 = C ... 11 = B, the tag of the note button
  bool shift = false;    // an octave up
  bool control = false;  // an octave down
  double seconds = 0;    // audio time from the start of the input
  std::string text;
};

struct HostOptions {
  bool help = false;
  bool version = false;
  bool list = false;
  bool listInputs = false;  // --list-inputs

  std::string component;  // a bundle path; empty: discovery; "none": no unit at all
  EntryPoint entry = EntryPoint::factory;

  std::optional<double> rate;        // Hz, 8000...192000
  std::optional<uint32_t> channels;  // 1...8
  bool interleaved = false;
  FrameSchedule frames = FrameSchedule::fixed(512);

  std::string input = "demo";              // demo | jack | a file
  bool inputGiven = false;                 // --input was on the command line
  std::string jackName = "kantorix-host";  // --jack-name: the JACK client's name
  std::vector<std::string> jackConnect;    // --connect PORT: capture ports for our inputs, in order
  std::string output = "auto";             // auto | jack | none | a file
  // Where outputs go that were not named. Empty: none is written (--output auto writes no
  // file), and the headless editor writes a screenshot and a trace only when asked.
  std::string outputDir;
  bool fast = false;
  std::optional<double> duration;  // seconds of audio

  std::vector<ParameterAssignment> params;
  std::string preset;
  std::string savePreset;

  bool headless = false;
  bool noEditor = false;     // the unit alone, as a host without a view would run it
  bool cpuReport = false;    // per-thread CPU use at exit
  bool alertErrors = false;  // --alert-errors: a failure is also shown in an alert window
  std::string screenshot;
  std::string saveTrace;
  std::string openTrace;
  std::string pitchLog;        // --pitch-log FILE.csv or - (standard output); empty: none
  std::string pitchLogFormat;  // csv (default) or sv; empty when not given
  std::vector<NotePress> presses;
  std::optional<bool> filterNoise;  // --filter on|off
  // --window-size W×H: the editor window's content size in points, for this run.
  std::optional<std::pair<int, int>> windowSize;
  // --scale: the editor window's scale (1, 1.5 or 2; other positive values go to the
  // nearest); unset: from the environment and the X server.
  std::optional<double> scale;
  float gainDb = 0;  // --gain: applied to the input before the unit, -kMaxGainDb...kMaxGainDb

  bool inputIsDemo() const { return input == "demo"; }
  // "live" (the desktop entry's) is made jack or mic when the run starts; until then it counts
  // as JACK's ports.
  bool inputIsJack() const { return input == "jack" || input == "live"; }
  // --input mic or mic:DEVICE
  bool inputIsMic() const { return input == "mic" || input.rfind("mic:", 0) == 0; }
  std::string micDevice() const { return input.size() > 4 ? input.substr(4) : ""; }
  bool inputIsLive() const { return inputIsJack() || inputIsMic(); }
  bool noUnit() const { return component == "none"; }
};

// Throws HostError with kExitUsage and one line naming the offending argument.
HostOptions parseHostOptions(int argc, const char* const* argv);

// The text of --help.
const char* hostUsage();

// "C", "C#", "Db", ..., "B" (also the signs ♯ and ♭): the pitch class, or -1.
int pitchClassFromName(const std::string& name);
