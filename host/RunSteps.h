// The decisions of one run that need no unit, no editor and no audio, each testable alone:
// where the output goes, whether the editor is offscreen, when the --press clicks fall due,
// and what the way a render ended means for its outputs. [main thread]
#pragma once

#include "HostOptions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// JACK when the input or the output is JACK, or for --output auto when a server runs (never
// with --fast); else a file. For auto: "jack", a file in --output-dir, or "none" (never a
// file that was not asked for).
struct OutputChoice {
  bool jack = false;
  std::string output;
};
OutputChoice chooseOutput(const HostOptions& o, bool jackServerRunning);

// --headless, or no display to show a window on (DISPLAY and WAYLAND_DISPLAY unset or empty).
bool editorHeadless(const HostOptions& o, const char* display, const char* waylandDisplay);

// The --press clicks in time order, handed out as the audio reaches each one's moment.
class PressSchedule {
 public:
  explicit PressSchedule(std::vector<NotePress> presses);
  // The clicks due at `seconds` of audio that were not handed out yet, in time order.
  std::vector<NotePress> due(double seconds);
  // The clicks never handed out.
  std::vector<NotePress> remaining() const;

 private:
  std::vector<NotePress> presses_;
  size_t next_ = 0;
};

// How the render loop ended.
struct RunEnding {
  bool interrupted = false;            // Ctrl-C or a stop signal
  bool serverGone = false;             // the JACK server went away
  bool micGone = false;                // the microphone went away (unplugged, its sound server gone)
  bool windowClosed = false;           // the user closed the editor's window (or its display went away)
  bool displayLost = false;            // the editor's display went away before the audio ended
  bool displayLostAfterAudio = false;  // ... after it had ended, while the window stayed up
  bool inputHasEnd = true;             // a file or the demo, not live input
  bool hasFile = false;                // the audio goes to a file
  bool writesOutputs = false;          // files are written at the end (audio, pitch log, editor's, preset)
  uint64_t framesDropped = 0;
  uint64_t renderFailures = 0;
  int firstRenderError = 0;
};

// In the order a run checks them after rendering; each refusal throws HostError, one line,
// and the outputs are discarded.
// The server or the microphone gone, or an input with an end interrupted or cut short by a lost display.
void refuseStoppedRun(const RunEnding& ending);
// The line that says a lost display ended a run whose output is kept (the audio had ended,
// or live input, which has no end); "" when the display stayed.
std::string displayLossLine(const RunEnding& ending);
// True when the window closed before the end of an input with an end: the audio file is
// discarded, but the run does not fail.
bool windowDiscardsAudio(const RunEnding& ending);
// Frames lost on the way to the output, or render calls that failed.
void refuseLostAudio(const RunEnding& ending);
