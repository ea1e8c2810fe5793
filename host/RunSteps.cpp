/*
 * Settles a run's choices from plain values, without touching audio or a window. chooseOutput()
 * and editorHeadless() serve the start, PressSchedule hands out clicks while the audio advances,
 * and the functions taking a RunEnding judge how it ended. Those either throw HostError, which
 * fails the run, or return a line or a flag for the caller to act on. Only PressSchedule keeps
 * state, a position in its sorted list.
 */
#include "RunSteps.h"

#include "HostError.h"

#include <algorithm>

OutputChoice chooseOutput(const HostOptions& o, bool jackServerRunning) {
  OutputChoice choice;
  // A microphone sets its own pace: its output is never JACK's (two clocks).
  choice.jack = o.inputIsJack() || o.output == "jack" ||
                (o.output == "auto" && !o.fast && !o.inputIsMic() && jackServerRunning);
  // An output named by the user is kept as given, even when JACK input makes jack true; only
  // "auto" is replaced below.
  choice.output = o.output;
  if (o.output == "auto") {
    const std::string outputDir = o.outputDir.empty() ? "." : o.outputDir;
    choice.output = choice.jack ? "jack" : o.outputDir.empty() ? "none" : outputDir + "/kantorix-output.wav";
  }
  return choice;
}

bool editorHeadless(const HostOptions& o, const char* display, const char* waylandDisplay) {
  auto set = [](const char* value) { return value && *value; };
  return o.headless || (!set(display) && !set(waylandDisplay));
}

PressSchedule::PressSchedule(std::vector<NotePress> presses) : presses_(std::move(presses)) {
  // Stable, so clicks with the same time keep the order they were given in.
  std::stable_sort(presses_.begin(), presses_.end(),
                   [](const NotePress& a, const NotePress& b) { return a.seconds < b.seconds; });
}

std::vector<NotePress> PressSchedule::due(double seconds) {
  std::vector<NotePress> due;
  // next_ only moves forward, so no click is handed out twice. With clicks at 0.5, 1.0 and 2.0 s,
  // due(1.0) returns the first two, a second due(1.0) returns none, and remaining() holds the
  // last.
  for (; next_ < presses_.size() && presses_[next_].seconds <= seconds; ++next_)
    due.push_back(presses_[next_]);
  return due;
}

std::vector<NotePress> PressSchedule::remaining() const {
  return {presses_.begin() + static_cast<long>(next_), presses_.end()};
}

void refuseStoppedRun(const RunEnding& e) {
  // Live input played to JACK alone (the desktop entry's run) has nothing to discard.
  const std::string discarded = e.writesOutputs ? "; output discarded" : "";
  // The first cause that applies gives the message, so a lost server is reported even if a stop
  // signal came too.
  if (e.serverGone) throw HostError("the JACK server went away during the run" + discarded);
  if (e.micGone)
    throw HostError("the microphone went away during the run (unplugged, or its sound server stopped)" +
                    discarded);
  // Live input has no end to fall short of, so interrupting it is a normal finish and does not
  // throw.
  if (e.interrupted && e.inputHasEnd)
    throw HostError("interrupted before the end of the input; output discarded");
  // Not the user's choice, as closing the window is: the run did not do what it was asked.
  if (e.displayLost && e.inputHasEnd)
    throw HostError(std::string("the display went away before the end of the input") +
                    (e.hasFile ? "; output discarded" : ""));
}

std::string displayLossLine(const RunEnding& e) {
  const std::string kept = e.hasFile ? ", the output is kept" : "";
  // Audio that had already ended is complete, so this case comes first and holds for either kind
  // of input.
  if (e.displayLostAfterAudio) return "the display went away after the audio had ended: the run ends" + kept;
  if (e.displayLost && !e.inputHasEnd) return "the display went away: the live take ends here" + kept;
  return "";
}

// A live take ended by closing the window is kept, since inputHasEnd is false for it.
bool windowDiscardsAudio(const RunEnding& e) { return e.windowClosed && e.inputHasEnd && e.hasFile; }

void refuseLostAudio(const RunEnding& e) {
  // Even one lost frame or failed call refuses the run. Lost frames are tested first, so with both
  // only they are reported.
  if (e.framesDropped > 0)
    throw HostError("the output could not keep up: " + std::to_string(e.framesDropped) +
                    " frames lost; output discarded");
  if (e.renderFailures > 0)
    throw HostError("the unit failed " + std::to_string(e.renderFailures) + " render calls (first status " +
                    std::to_string(e.firstRenderError) + "); output discarded");
}
