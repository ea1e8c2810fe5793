// The run's decisions that need no unit, editor or audio: the output chosen, offscreen or
// not, the --press schedule, and what the way a render ended means for its outputs.
#include "HostError.h"
#include "RunSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds tables of rows to the functions that decide how a host run goes, with nothing started or
// opened. The first tests cover choices made before a run: where the output goes and whether the
// editor is offscreen. The next walks a press schedule through increasing times; the schedule
// remembers what it has handed out, so its calls depend on their order. The last fills a RunEnding
// with flags and counters and passes it through four functions in a fixed order, where a thrown
// HostError refuses the run and a returned flag or line tells what becomes of the output.
struct OutputCase {
  const char* name;
  std::string input;
  std::string output;
  std::string outputDir;
  bool fast;
  bool serverRunning;
  bool jack;
  std::string chosen;
};

TEST(RunSteps, ChoosesTheOutput) {
  // With auto the rows fix an order of preference: JACK when a server runs and the run is not
  // fast, otherwise kantorix-output.wav in the output folder, otherwise none. An output that is
  // named, such as take.wav or none, is kept even while a server runs.
  const OutputCase rows[] = {
      {"auto_without_server_and_folder_is_none", "demo", "auto", "", false, false, false, "none"},
      {"auto_without_server_goes_to_the_folder", "demo", "auto", "out", false, false, false,
       "out/kantorix-output.wav"},
      {"auto_with_server_plays_to_jack", "demo", "auto", "out", false, true, true, "jack"},
      {"auto_fast_never_plays_to_jack", "demo", "auto", "out", true, true, false, "out/kantorix-output.wav"},
      {"a_file_stays_a_file", "demo", "take.wav", "", false, true, false, "take.wav"},
      {"jack_input_means_jack_also_for_a_file", "jack", "take.wav", "", false, false, true, "take.wav"},
      {"jack_output", "demo", "jack", "", false, false, true, "jack"},
      {"none", "demo", "none", "out", false, true, false, "none"},
  };
  for (const auto& row : rows) {
    HostOptions o;
    o.input = row.input;
    o.output = row.output;
    o.outputDir = row.outputDir;
    o.fast = row.fast;
    const OutputChoice choice = chooseOutput(o, row.serverRunning);
    // The two answers are checked apart because they can differ: jack input with take.wav as
    // output needs JACK, yet the chosen output is still the file.
    EXPECT_EQ(choice.jack, row.jack) << row.name;
    EXPECT_EQ(choice.output, row.chosen) << row.name;
  }
}

TEST(RunSteps, TheEditorIsOffscreenWithoutADisplay) {
  struct Case {
    const char* name;
    bool headless;
    const char* display;
    const char* wayland;
    bool offscreen;
  };
  // nullptr stands for a variable that is not set and an empty string for one set to nothing; both
  // count as no display. One usable name, X11 or Wayland, is enough for a window unless headless
  // is asked for.
  const Case rows[] = {
      {"x11", false, ":1", nullptr, false},          {"wayland", false, nullptr, "wayland-0", false},
      {"no_display", false, nullptr, nullptr, true}, {"empty_display", false, "", "", true},
      {"asked", true, ":1", "wayland-0", true},
  };
  for (const auto& row : rows) {
    HostOptions o;
    o.headless = row.headless;
    EXPECT_EQ(editorHeadless(o, row.display, row.wayland), row.offscreen) << row.name;
  }
}

TEST(RunSteps, PressesFallDueInTimeOrderOnce) {
  PressSchedule schedule({{9, false, false, 2.5, "A@2.5"},
                          {0, true, false, 0.5, "C+shift@0.5"},
                          {4, false, true, 2.5, "E+control@2.5"},
                          {11, false, false, 9.0, "B@9"}});
  auto texts = [](const std::vector<NotePress>& presses) {
    std::vector<std::string> t;
    for (const auto& p : presses) t.push_back(p.text);
    return t;
  };
  // A press is due once the time asked for reaches its moment: 0.4 gives nothing, 0.5 gives the
  // press at exactly 0.5. A later call brings what fell due since, so 3.0 yields both presses at
  // 2.5.
  EXPECT_EQ(texts(schedule.due(0.4)), std::vector<std::string>{});
  EXPECT_EQ(texts(schedule.due(0.5)), std::vector<std::string>{"C+shift@0.5"});
  EXPECT_EQ(texts(schedule.due(0.5)), std::vector<std::string>{}) << "handed out once";
  // Equal moments keep the order they were given in.
  EXPECT_EQ(texts(schedule.due(3.0)), (std::vector<std::string>{"A@2.5", "E+control@2.5"}));
  EXPECT_EQ(texts(schedule.remaining()), std::vector<std::string>{"B@9"});
}

struct EndingCase {
  const char* name;
  RunEnding ending;
  const char* refusal;    // part of the one line, or "" when the run stands
  bool audioDiscarded;    // without failing: the window closed early
  const char* line = "";  // part of the line said for a lost display that ends the run
};

TEST(RunSteps, HowARunEndedDecidesItsOutputs) {
  auto ending = [](bool interrupted, bool serverGone, bool windowClosed, bool inputHasEnd, bool hasFile,
                   uint64_t dropped, uint64_t failures) {
    RunEnding e;
    e.interrupted = interrupted;
    e.serverGone = serverGone;
    e.windowClosed = windowClosed;
    e.inputHasEnd = inputHasEnd;
    e.hasFile = hasFile;
    e.writesOutputs = hasFile;
    e.framesDropped = dropped;
    e.renderFailures = failures;
    e.firstRenderError = failures ? -10867 : 0;
    return e;
  };
  // The display went away: before the audio ended (the window closed with it), or after.
  auto lost = [](RunEnding e, bool afterAudio) {
    if (afterAudio) {
      e.displayLostAfterAudio = true;
    } else {
      // An early loss sets windowClosed as well as displayLost. With windowClosed alone the same
      // ending is a quiet discard, as in window_closed_early; displayLost turns it into a refusal.
      e.windowClosed = true;
      e.displayLost = true;
    }
    return e;
  };
  auto micGone = [](RunEnding e) {
    e.micGone = true;
    return e;
  };
  // Whether the input has an end decides several rows: an interrupt is refused when the input has
  // an end still to come, while a live take has no end to miss and stands as far as it got.
  const EndingCase rows[] = {
      {"finished", ending(false, false, false, true, true, 0, 0), "", false},
      {"server_gone", ending(false, true, false, false, true, 0, 0), "JACK server went away", false},
      {"mic_gone", micGone(ending(false, false, false, false, true, 0, 0)), "microphone went away", false},
      {"interrupted_file_input", ending(true, false, false, true, true, 0, 0), "interrupted before the end",
       false},
      {"interrupted_live_input_stands", ending(true, false, false, false, true, 0, 0), "", false},
      {"window_closed_early", ending(false, false, true, true, true, 0, 0), "", true},
      {"window_closed_live_input_keeps", ending(false, false, true, false, true, 0, 0), "", false},
      {"window_closed_without_file", ending(false, false, true, true, false, 0, 0), "", false},
      {"frames_lost", ending(false, false, false, true, true, 12, 0), "12 frames lost", false},
      {"window_closed_and_frames_lost", ending(false, false, true, true, true, 3, 0), "3 frames lost", true},
      {"render_failures", ending(false, false, false, true, true, 0, 2),
       "failed 2 render calls (first status -10867)", false},
      {"display_lost_after_the_audio_keeps", lost(ending(false, false, false, true, true, 0, 0), true), "",
       false, "after the audio had ended: the run ends, the output is kept"},
      {"display_lost_after_the_audio_without_file",
       lost(ending(false, false, false, true, false, 0, 0), true), "", false,
       "after the audio had ended: the run ends"},
      {"display_lost_early_discards", lost(ending(false, false, false, true, true, 0, 0), false),
       "display went away before the end of the input; output discarded", false},
      {"display_lost_early_without_file", lost(ending(false, false, false, true, false, 0, 0), false),
       "display went away before the end of the input", false},
      {"display_lost_live_input_keeps", lost(ending(false, false, false, false, true, 0, 0), false), "",
       false, "the live take ends here, the output is kept"},
  };
  for (const auto& row : rows) {
    std::string refusal, line;
    bool discarded = false;
    // The order matters: discarded is stored before refuseLostAudio can throw, so
    // window_closed_and_frames_lost ends with both the flag set and a refusal. After a throw, line
    // stays empty, which is what the rows with a refusal expect.
    try {
      refuseStoppedRun(row.ending);
      discarded = windowDiscardsAudio(row.ending);
      refuseLostAudio(row.ending);
      line = displayLossLine(row.ending);
    } catch (const HostError& e) {
      refusal = e.what();
    }
    // An empty expectation is compared for equality, since find with an empty string succeeds at
    // position 0 and would let whatever text came back pass.
    if (*row.line == 0)
      EXPECT_EQ(line, "") << row.name;
    else
      EXPECT_NE(line.find(row.line), std::string::npos) << row.name << ": " << line;
    if (*row.refusal == 0)
      EXPECT_EQ(refusal, "") << row.name;
    else
      EXPECT_NE(refusal.find(row.refusal), std::string::npos) << row.name << ": " << refusal;
    EXPECT_EQ(discarded, row.audioDiscarded) << row.name;
  }
  // Live input played to JACK alone: the server or the microphone gone leaves nothing to
  // discard, and the alert said "output discarded" all the same.
  for (RunEnding e : {ending(false, true, false, false, false, 0, 0),
                      micGone(ending(false, false, false, false, false, 0, 0))}) {
    try {
      refuseStoppedRun(e);
      // Reached when refuseStoppedRun returned normally; without it such an ending would pass
      // unnoticed, as the other check sits in the catch block.
      ADD_FAILURE() << "not refused";
    } catch (const HostError& x) {
      EXPECT_EQ(std::string(x.what()).find("discarded"), std::string::npos) << x.what();
    }
  }
}

}  // namespace
