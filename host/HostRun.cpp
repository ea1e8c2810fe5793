#include "HostRun.h"

#include "AudioProcessor.h"
#include "AtomicFile.h"
#include "ComponentCatalog.h"
#include "EditorHost.h"
#include "FailureAlert.h"
#include "FileOutput.h"
#include "HostError.h"
#include "HostOptions.h"
#include "InputSetup.h"
#include "JackSession.h"
#include "KantorixVersion.h"
#include "MicCapture.h"
#include "OfflineRender.h"
#include "OutputFailures.h"
#include "OutputPaths.h"
#include "PacedRenderThread.h"
#include "PitchLogOutput.h"
#include "RenderEngine.h"
#include "RunReport.h"
#include "RunSteps.h"
#include "SafeAudioFileWriter.h"
#include "StopSignals.h"
#include "TapBlockCount.h"
#include "TapBlockCounter.h"
#include "ThreadCpuTime.h"
#include "UnitProcessor.h"
#include "UnitPreset.h"
#include "UnitSetup.h"

#include "KantorixContract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

int listComponents(const HostOptions& o) {
  if (!o.component.empty() && !o.noUnit()) chooseEffectComponent(o.component);
  discoverComponents();
  auto found = listEffectComponents();
  if (found.empty()) note("no effect components found");
  for (const auto& c : found) {
    const auto& d = c.description;
    std::printf("%s %s %s  %-24s %-8s %s\n", fourCharText(d.componentType).c_str(),
                fourCharText(d.componentSubType).c_str(), fourCharText(d.componentManufacturer).c_str(),
                c.name.c_str(), versionText(c.version).c_str(),
                c.bundlePath.empty() ? "(in code)" : c.bundlePath.c_str());
  }
  return kExitOK;
}

// The microphones, then JACK: a sound system SDL cannot reach leaves JACK worth telling, and
// the listing fails only when neither is there.
int listInputs() {
  std::string driver, micError;
  std::vector<std::string> devices;
  try {
    devices = MicCapture::listDevices(&driver);
  } catch (const HostError& e) {
    micError = e.what();
  }
  if (micError.empty()) {
    note("capture devices through " + driver + (devices.empty() ? ": none" : ", for --input mic:DEVICE:"));
    for (const auto& d : devices) std::printf("mic:%s\n", d.c_str());
  }
  if (JackSession::serverIsRunning()) {
    if (!micError.empty()) note(micError);
    note("a JACK server runs: --input jack (or live) takes its capture ports");
  } else if (!micError.empty()) {
    throw HostError(micError);
  }
  return kExitOK;
}

// One line for an input whose peak (after --gain gainDb) stayed under the editor's detection
// gate. The gain it suggests replaces the one given, so it counts that one in, and it is one
// that --gain takes.
std::string tooQuietLine(float peak, float gainDb) {
  const double peakDb = 20 * std::log10(peak), gateDb = 20 * std::log10(kKantorixDetectionGate);
  const double suggestion = std::ceil(gainDb + gateDb - peakDb + 3);
  char advice[64] = "";
  if (suggestion <= kMaxGainDb) std::snprintf(advice, sizeof advice, ", or try --gain %.0f", suggestion);
  char line[320];
  std::snprintf(
      line, sizeof line,
      "the input is too quiet for the tuner: for 3 s its peak stayed at %.1f dBFS, %.1f dB under the "
      "%.1f dBFS it needs to show a pitch; raise the input level%s",
      peakDb, gateDb - peakDb, gateDb, advice);
  return line;
}

std::string editorOptionsAsked(const HostOptions& o) {
  if (!o.screenshot.empty()) return "--screenshot";
  if (!o.saveTrace.empty()) return "--save-trace";
  if (!o.openTrace.empty()) return "--open-trace";
  if (!o.pitchLog.empty()) return "--pitch-log";
  if (!o.presses.empty()) return "--press";
  if (o.filterNoise) return "--filter";
  return "";
}

void checkCombinations(const HostOptions& o) {
  if (o.noUnit() && (!o.params.empty() || !o.preset.empty() || !o.savePreset.empty()))
    throw HostError("--param, --preset and --save-preset need a unit, not --component none", kExitUsage);
  if (o.noEditor && !editorOptionsAsked(o).empty())
    throw HostError("--no-editor and " + editorOptionsAsked(o) + " contradict each other", kExitUsage);
  if (!o.jackConnect.empty() && !o.inputIsJack())
    throw HostError("--connect chooses JACK ports for --input jack", kExitUsage);
  if (o.fast && o.inputIsMic())
    throw HostError("--fast cannot be used with a microphone, which sets its own pace", kExitUsage);
  if (o.inputIsMic() && o.output == "jack")
    throw HostError("--input mic cannot play to JACK (two clocks); use --input jack, or --output FILE",
                    kExitUsage);
  if (o.fast && (o.inputIsJack() || o.output == "jack"))
    throw HostError("--fast cannot be used with JACK, which sets its own pace", kExitUsage);
  // Clear refusals before anything is synthesised, loaded or rendered.
  if (o.output != "auto" && o.output != "jack" && o.output != "none" && !isWritableAudioExtension(o.output))
    throw HostError("cannot write '" + o.output + "': the name must end in .wav, .flac or .ogg");
  if (!o.openTrace.empty()) readWholeFile(o.openTrace);
  if (!o.pitchLogFormat.empty() && o.pitchLog.empty())
    throw HostError("--pitch-log-format needs --pitch-log", kExitUsage);
  checkOutputPaths(o);
}

// --save-preset alone (no input, output or editor output asked for): the unit's state is
// written at once and nothing is rendered.
bool onlyPresetAsked(const HostOptions& o) {
  return !o.savePreset.empty() && !o.inputGiven && o.output == "auto" && o.outputDir.empty() && !o.duration &&
         editorOptionsAsked(o).empty();
}

int savePresetOnly(const HostOptions& o) {
  StreamFormat format;
  format.rate = o.rate ? *o.rate : 48000.0;
  format.channels = o.channels ? *o.channels : 2;
  format.interleaved = o.interleaved;
  std::unique_ptr<UnitProcessor> unit = setUpUnit(o, format);
  savePreset(unit->unit(), o.savePreset);
  note("preset saved to " + o.savePreset + " (nothing rendered: no --input given)");
  return kExitOK;
}

// How long the start waits for the editor to learn the unit's parameters (its listener, quiet
// until then, delivers at the run loop's next turn).
constexpr double kParameterDeliveryLimit = 0.25;

// The editor, once the unit has it: told apart from none or not available (a refusal when an
// option needs it), given the unit's parameters before the first tap block, the trace to
// open, and where its outputs go when headless. The pitch log's receiver, when one is asked.
std::unique_ptr<PitchLogReceiver> prepareEditor(HostOptions& o, EditorHost& editor, bool offline,
                                                PitchLogOutput* pitchLog, double rate) {
  std::unique_ptr<PitchLogReceiver> pitchLogReceiver;
  if (o.noEditor) {
    note("editor: none (--no-editor)");
  } else if (!editor.available()) {
    std::string asked = editorOptionsAsked(o);
    // Started from the desktop, the window is all there is to see and to close: without it
    // the run would go on unseen (a live one for ever, holding its input).
    if (asked.empty() && o.alertErrors && !editor.headless())
      asked = "a run with --alert-errors and a display";
    if (!asked.empty())
      throw HostError("editor not available (" + editor.reason() + "); " + asked + " needs it");
    note("editor not available: " + editor.reason());
  } else {
    note(std::string("editor: ") +
         (editor.headless() ? "offscreen (headless)" : "in a window; closing it ends the run"));
    // The editor learns the unit's parameters through its listener, whose first delivery
    // comes at the run loop's next turn: offline, here, before the first render call.
    editor.runPending();
    // In real time the render side may hand over its first block at once (a paced start, a
    // JACK period): the run loop first runs until the listener has delivered, so that the
    // editor knows the reference pitch before any block.
    if (!offline && !editor.deliverParameters(kParameterDeliveryLimit))
      note("the editor was not told the unit's parameters within 0.25 s; starting anyway");
    if (pitchLog) pitchLogReceiver = std::make_unique<PitchLogReceiver>(*pitchLog, rate);
    if (!o.openTrace.empty()) {
      editor.openTrace(o.openTrace);
      note("trace opened from " + o.openTrace);
    }
    // Headless, the editor's outputs are written where the user will look for them.
    if (editor.headless() && !o.outputDir.empty()) {
      if (o.screenshot.empty()) o.screenshot = o.outputDir + "/kantorix-screenshot.png";
      if (o.saveTrace.empty()) o.saveTrace = o.outputDir + "/kantorix-trace.kxf";
    }
  }

  return pitchLogReceiver;
}

// Renders until the input ends, a stop is asked (a signal, the JACK server or the microphone
// gone, the window closed), running the main run loop between checks: parameter listeners
// and, with an editor, its timers, events and the tap blocks queued to the main thread are
// delivered there.
template <typename PressDue>
RunEnding renderUntilDone(RenderEngine& engine, EditorHost& editor, JackSession* jack, const MicCapture* mic,
                          OfflineRender* offline, FileOutput* file, bool fast, PressDue pressDueNotes) {
  RunEnding ending;
  ProgressLine progress(engine, fast);
  while (!engine.finished()) {
    if (stopRequested())
      ending.interrupted = true;
    else if (jack && jack->serverGone())
      ending.serverGone = true;
    else if (mic && mic->deviceLost())
      ending.micGone = true;
    else if (editor.windowClosed()) {
      ending.windowClosed = true;
      ending.displayLost = editor.displayLost();
    }
    if (ending.interrupted || ending.serverGone || ending.micGone || ending.windowClosed) {
      engine.requestStop();
      break;
    }
    if (file) file->drain();
    pressDueNotes();
    progress.update();
    if (offline)
      offline->step(engine, editor);
    else
      editor.runFor(0.02);
  }
  return ending;
}

// --pitch-log: the CSV (or time,Hz) file, or standard output, which it then has to itself.
std::unique_ptr<PitchLogOutput> openPitchLog(const HostOptions& o) {
  if (o.pitchLog.empty()) return nullptr;
  if (o.pitchLog == "-") sendNotesToStandardError();
  return std::make_unique<PitchLogOutput>(o.pitchLog, o.pitchLogFormat.empty() ? "csv" : o.pitchLogFormat);
}

// The audio file, written through a ring, or none for --output none.
std::unique_ptr<FileOutput> openFileOutput(const HostOptions& o, const InputPlan& input, uint64_t limit) {
  if (o.output == "none") return nullptr;
  uint64_t total = input.source ? std::min<uint64_t>(input.source->frames(), limit) : limit;
  // A few seconds of slack for a paced run; --fast drains it after every render call.
  uint64_t slack = static_cast<uint64_t>(input.format.rate * 10);
  return std::make_unique<FileOutput>(o.output, input.format, std::min(total, slack));
}

// Where the audio goes and how the render runs, told before it starts.
void announceRender(const HostOptions& o, const FileOutput* file, JackSession* jackOutput, bool inputHasEnd) {
  if (file) note("output: " + file->path() + " (appears when the run is complete)");
  if (!file && !jackOutput) note("output: none (--output FILE keeps the audio)");
  if (jackOutput)
    note("output: JACK client '" + jackOutput->clientName() + "', " +
         std::to_string(jackOutput->connections()) + " ports connected");
  note(std::string("rendering ") + (o.fast ? "as fast as possible" : "in real time") +
       (inputHasEnd  ? ""
        : o.duration ? ""
                     : " until interrupted (Ctrl-C)"));
}

// In a window the editor stays up after the audio until the user closes it (or Ctrl-C, or
// its display goes away).
void keepTheWindowUp(EditorHost& editor, RunEnding& ending) {
  if (!editor.available() || editor.headless() || ending.interrupted || ending.windowClosed ||
      ending.serverGone || ending.micGone)
    return;
  note("the audio has ended; close the editor window to quit");
  while (!editor.windowClosed() && !stopRequested()) editor.runFor(0.05);
  ending.displayLostAfterAudio = editor.displayLost();
}

// A take louder than full scale (a loud input with a reference tone on top, or --gain) loses
// its peaks in a FLAC file without a sound of warning: say how many and how far over.
std::string clippingNote(const SafeAudioFileWriter& writer) {
  if (writer.clippedSamples() == 0) return "";
  char peak[32];
  std::snprintf(peak, sizeof peak, "%+.1f", 20.0 * std::log10(static_cast<double>(writer.clippedPeak())));
  return "; " + std::to_string(writer.clippedSamples()) + " samples over full scale were clipped (peak " +
         peak + " dBFS): a .wav (32-bit float) or .ogg output keeps them";
}

// The audio file and the pitch log appear under their names, complete.
void commitAudio(FileOutput* file) {
  if (!file) return;
  file->commit();
  note("output written to " + file->path() + clippingNote(file->writer()));
}

void commitPitchLog(PitchLogOutput* pitchLog) {
  if (!pitchLog) return;
  pitchLog->commit();
  if (!pitchLog->toStandardOutput())
    note("pitch log written to " + pitchLog->path() + " (" + std::to_string(pitchLog->rows()) +
         " tap blocks)");
}

// Stops the render side (the JACK callback, the paced thread, the offline render) and
// takes its CPU time.
void stopRendering(JackSession* jack, MicCapture* mic, PacedRenderThread* paced, OfflineRender* offline,
                   CpuUse& cpu) {
  if (jack) {
    cpu.renderSeconds = jack->processThreadCpuSeconds();
    jack->stop();
  }
  if (mic) {
    mic->stop();
    cpu.renderSeconds = mic->renderCpuSeconds();
  }
  if (paced) {
    paced->join();
    cpu.renderSeconds = paced->cpuSeconds();
  }
  if (offline) {
    cpu.renderSeconds = offline->renderCpuSeconds();
    offline->finish();
  }
}

// The exit summary's figures. The tap blocks are known only when every render call worked
// and the counter sits in the unit's callback.
RunTotals collectTotals(const RenderEngine& engine, double rate, double wall, JackSession* jack, bool unit,
                        const TapBlockCounter* tapCounter, bool allHandled, const EditorHost& editor) {
  RunTotals totals;
  totals.frames = engine.framesRendered();
  totals.renderCalls = engine.renderCalls();
  totals.renderFailures = engine.renderFailures();
  totals.rate = rate;
  totals.wallSeconds = wall;
  totals.jack = jack != nullptr;
  totals.xruns = jack ? jack->xruns() : 0;
  if (unit && engine.renderFailures() > 0) {
    totals.tapBlocksMissing = "render calls failed, the unit's blocks are not known";
  } else if (unit && !tapCounter->installed()) {
    totals.tapBlocksMissing = "the unit's tap callback cannot be read";
  } else if (unit) {
    totals.tapBlocks = tapCounter->blocks();
    // Before the first block, the length the unit's blocks have at this rate.
    totals.tapBlockFrames = tapCounter->blocks() ? tapCounter->blockFrames() : tapBlockFrames(rate);
    totals.tapBlocksToEditor = tapCounter->forwarding();
    totals.tapBlocksAllHandled = allHandled;
  }
  if (editor.available()) {
    if (long accepted = editor.pitchesAccepted(); accepted >= 0) totals.pitchesAccepted = accepted;
  }
  return totals;
}

// What the editor writes at the end: the screenshot (not once its window has closed) and the
// trace, through its own Save action.
void writeScreenshot(const HostOptions& o, EditorHost& editor, bool windowClosed) {
  if (!editor.available() || windowClosed || o.screenshot.empty()) return;
  editor.writeScreenshot(o.screenshot);
  note("screenshot written to " + o.screenshot);
}

void saveTrace(const HostOptions& o, EditorHost& editor) {
  if (editor.available() && !o.saveTrace.empty()) note("trace saved to " + editor.saveTrace(o.saveTrace));
}

// Stops the live callbacks before the engine goes away, also when a refusal unwinds.
struct LiveStopper {
  JackSession* session;
  MicCapture* mic;
  ~LiveStopper() {
    if (session) session->stop();
    if (mic) mic->stop();
  }
};

// One run after its options are checked, step by step. The parts are members in the order
// they are made, so they go in the reverse: the live callbacks and the paced thread stop
// before the engine goes, the engine before what it reads and writes, the editor before the
// unit.
class HostRunner {
 public:
  explicit HostRunner(HostOptions o) : o_(std::move(o)), presses_(o_.presses) {}
  int run();

 private:
  void openInput();
  void setUpProcessor();
  void openEditor();
  void makeEngine();
  void startRendering();
  RunEnding render();
  RunTotals finishRendering(RunEnding& ending);
  void decideAndWriteOutputs(RunEnding& ending);
  void pressDueNotes(bool audioEnded = false);

  HostOptions o_;
  std::optional<OfflineRender> offline_;  // --fast: from when it is made, the audio clock
  std::unique_ptr<PitchLogOutput> pitchLog_;
  std::unique_ptr<JackSession> jack_;
  std::unique_ptr<MicCapture> mic_;
  InputPlan input_;
  uint64_t limit_ = RenderEngine::kUnlimited;
  bool toJack_ = false;
  std::unique_ptr<UnitProcessor> unit_;
  PassThroughProcessor passThrough_;
  AudioProcessor* processor_ = &passThrough_;
  std::optional<EditorHost> editor_;
  std::unique_ptr<PitchLogReceiver> pitchLogReceiver_;
  std::unique_ptr<FileOutput> file_;
  std::optional<TapBlockCounter> tapCounter_;
  std::optional<RenderEngine> engine_;
  std::optional<LiveStopper> liveStopper_;
  std::optional<StopWatch> stopWatch_;
  std::chrono::steady_clock::time_point start_;
  double mainCpuAtStart_ = 0;
  CpuUse cpu_;
  std::unique_ptr<PacedRenderThread> paced_;
  PressSchedule presses_;
  bool saidTooQuiet_ = false;
};

// The clock, the pitch log, where the audio goes, and the input (JACK or the microphone
// opened first when they are the input, for their rate).
void HostRunner::openInput() {
  if (o_.fast) offline_.emplace();
  pitchLog_ = openPitchLog(o_);
  const OutputChoice choice =
      chooseOutput(o_, o_.output == "auto" && !o_.fast && JackSession::serverIsRunning());
  o_.output = choice.output;
  if (choice.jack) jack_ = std::make_unique<JackSession>(o_.jackName);
  if (o_.inputIsMic())
    mic_ = std::make_unique<MicCapture>(o_.micDevice(), o_.rate.value_or(0), o_.channels.value_or(1));
  input_ = planInput(o_, jack_ ? std::optional<double>(jack_->sampleRate()) : std::nullopt, mic_.get());
  const StreamFormat& format = input_.format;
  // With JACK its period sets the calls: 512 said at a 64-frame period read as added latency.
  note("input: " + input_.description + ", " + format.describe() + ", frames per call " +
       (jack_ ? o_.frames.describeWithinJackPeriod(jack_->bufferSize()) : o_.frames.describe()));
  if (o_.duration) limit_ = static_cast<uint64_t>(std::llround(*o_.duration * format.rate));
  // A run of no audio at all would write an empty take and report success.
  if (o_.duration && limit_ == 0) {
    char text[128];
    std::snprintf(text, sizeof text, "--duration: %g s is less than one frame at %g Hz", *o_.duration,
                  format.rate);
    throw HostError(text, kExitUsage);
  }
  toJack_ = o_.output == "jack";
}

// The unit, or the bare input.
void HostRunner::setUpProcessor() {
  if (o_.noUnit()) {
    note("unit: none (--component none), the output is the input");
    return;
  }
  unit_ = setUpUnit(o_, input_.format);
  processor_ = unit_.get();
}

void HostRunner::openEditor() {
  const bool headless = editorHeadless(o_, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  // The editor reads the remembered choice when it binds, so it is written first.
  if (o_.filterNoise && !o_.noEditor) EditorHost::rememberFilterNoise(*o_.filterNoise);
  std::optional<NSSize> windowSize;
  if (o_.windowSize) windowSize = NSMakeSize(o_.windowSize->first, o_.windowSize->second);
  editor_.emplace(unit_ && !o_.noEditor ? unit_->unit().get() : nullptr, headless, windowSize, o_.scale);
  pitchLogReceiver_ = prepareEditor(o_, *editor_, offline_.has_value(), pitchLog_.get(), input_.format.rate);
}

// The output (made only now that the run can start), the tap block counter, the engine.
void HostRunner::makeEngine() {
  file_ = toJack_ ? nullptr : openFileOutput(o_, input_, limit_);
  // The tap blocks are counted as they pass to the editor (or, without one, as the unit drops them).
  if (unit_) tapCounter_.emplace(unit_->unit().get());
  engine_.emplace(input_.format, o_.frames, *processor_, input_.source.get(), file_ ? file_->ring() : nullptr,
                  limit_);
  if (input_.source && o_.duration && limit_ > input_.source->frames())
    note("--duration is longer than the input; the input's length is used");
  if (o_.gainDb != 0) {
    engine_->setInputGain(std::pow(10.0f, o_.gainDb / 20));
    char text[64];
    std::snprintf(text, sizeof text, "input gain: %+.1f dB before the unit", o_.gainDb);
    note(text);
  }
}

// The render side starts: the JACK callback, the microphone's, or the paced thread (with
// --fast, the render loop itself).
void HostRunner::startRendering() {
  liveStopper_.emplace(jack_.get(), mic_.get());
  // From the start of the render on, a signal is a clean stop (see StopSignals.h).
  stopWatch_.emplace();
  start_ = std::chrono::steady_clock::now();
  mainCpuAtStart_ = callingThreadCpuSeconds();
  const uint32_t channels = input_.format.channels;
  if (jack_) {
    jack_->start(*engine_, o_.inputIsJack() ? channels : 0, toJack_ ? channels : 0, o_.jackConnect);
    if (o_.inputIsJack()) note("JACK input: " + jack_->inputConnections());
  } else if (mic_) {
    mic_->start(*engine_);
  } else if (!offline_) {
    paced_ = std::make_unique<PacedRenderThread>(*engine_, false);
  }
  announceRender(o_, file_.get(), toJack_ ? jack_.get() : nullptr, input_.source != nullptr);
}

// --press: each note button is clicked once the audio has reached its moment. A press due
// in the last render call is made after it, when no audio follows: say so, since "pressed"
// alone reads as if its tone were in the output.
void HostRunner::pressDueNotes(bool audioEnded) {
  for (const NotePress& p :
       presses_.due(static_cast<double>(engine_->framesRendered()) / input_.format.rate)) {
    editor_->pressNote(p.pitchClass, p.shift, p.control);
    note("pressed " + p.text +
         (audioEnded ? " after the audio had ended: its tone is not in the output" : ""));
  }
}

RunEnding HostRunner::render() {
  // Between render calls: the presses due, and once, a word when the input stays too quiet.
  auto betweenCalls = [this] {
    pressDueNotes();
    if (!saidTooQuiet_ && tapCounter_ && tapCounter_->tooQuietPeak() > 0) {
      saidTooQuiet_ = true;
      note(tooQuietLine(tapCounter_->tooQuietPeak(), o_.gainDb));
    }
  };
  // The file is drained also while the Save panel is open or a menu held, which can be for
  // longer than its ring holds: the take was otherwise discarded as not kept up with. A
  // write that fails there fails the run at the loop's next step.
  std::exception_ptr drainFailure;
  if (file_)
    editor_->workDuringModalLoops([this, &drainFailure] {
      if (drainFailure) return;
      try {
        file_->drain();
      } catch (...) {
        drainFailure = std::current_exception();
      }
    });
  struct Unhooked {
    EditorHost& editor;
    ~Unhooked() { editor.workDuringModalLoops(nullptr); }
  } unhooked{*editor_};
  auto step = [&] {
    if (drainFailure) std::rethrow_exception(drainFailure);
    betweenCalls();
  };
  return renderUntilDone(*engine_, *editor_, jack_.get(), mic_.get(), offline_ ? &*offline_ : nullptr,
                         file_.get(), o_.fast, step);
}

// The render side stopped, the editor's last blocks handled, the window kept up until it is
// closed, and the summary.
RunTotals HostRunner::finishRendering(RunEnding& ending) {
  stopRendering(jack_.get(), mic_.get(), paced_.get(), offline_ ? &*offline_ : nullptr, cpu_);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Every tap block the render side handed over is handled before the editor's outputs are
  // written: the render side has stopped, so all of them are queued by now (with --fast each
  // was handled right after its render call).
  const bool allHandled = editor_->runPending();
  cpu_.renderWallSeconds = wall;
  cpu_.mainSeconds = mainCpuAtStart_ < 0 ? -1 : callingThreadCpuSeconds() - mainCpuAtStart_;
  cpu_.mainWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (!ending.interrupted && !ending.windowClosed) pressDueNotes(true);
  keepTheWindowUp(*editor_, ending);
  for (const NotePress& p : presses_.remaining()) note("not pressed, beyond the end of the run: " + p.text);

  RunTotals totals = collectTotals(*engine_, input_.format.rate, wall, jack_.get(), unit_ != nullptr,
                                   tapCounter_ ? &*tapCounter_ : nullptr, allHandled, *editor_);
  totals.mic = mic_ != nullptr;
  totals.overruns = mic_ ? mic_->overruns() : 0;
  totals.underruns = mic_ ? mic_->underruns() : 0;
  return totals;
}

// How the render ended decides the outputs: refused (none left behind, the writer removes
// its temporary), the audio discarded, or all written.
void HostRunner::decideAndWriteOutputs(RunEnding& ending) {
  ending.inputHasEnd = input_.source != nullptr;
  ending.hasFile = file_ != nullptr;
  ending.writesOutputs = file_ || namesOutputFiles(o_) || !o_.outputDir.empty();
  ending.framesDropped = engine_->framesDropped();
  ending.renderFailures = engine_->renderFailures();
  ending.firstRenderError = unit_ ? unit_->firstRenderError() : 0;
  refuseStoppedRun(ending);
  if (windowDiscardsAudio(ending)) {
    note("window closed before the end of the input: output discarded");
    file_.reset();
  }
  refuseLostAudio(ending);
  if (const std::string line = displayLossLine(ending); !line.empty()) note(line);

  // Each output is tried also after another could not be written (a file over the disk's
  // room, a pitch log whose reader went away), so that only what failed is lost.
  OutputFailures failures;
  failures.attempt([&] { commitAudio(file_.get()); });
  failures.attempt([&] { commitPitchLog(pitchLog_.get()); });
  failures.attempt([&] { writeScreenshot(o_, *editor_, ending.windowClosed); });
  failures.attempt([&] { saveTrace(o_, *editor_); });
  if (!o_.savePreset.empty()) {
    failures.attempt([&] {
      savePreset(unit_->unit(), o_.savePreset);
      note("preset saved to " + o_.savePreset);
    });
  }
  failures.throwIfAny();
}

int HostRunner::run() {
  openInput();
  setUpProcessor();
  openEditor();
  makeEngine();
  startRendering();
  RunEnding ending = render();
  RunTotals totals = finishRendering(ending);
  printSummary(totals);
  if (o_.cpuReport) printCpuReport(cpu_);
  decideAndWriteOutputs(ending);
  noteOutputsWritten();
  return kExitOK;
}

int run(HostOptions o) {
  installStopSignals();
  if (o.list) return listComponents(o);
  if (o.listInputs) return listInputs();
  // --input live: JACK when a server answers, else the default microphone.
  if (o.input == "live") o.input = JackSession::serverIsRunning() ? "jack" : "mic";
  checkCombinations(o);
  if (onlyPresetAsked(o)) return savePresetOnly(o);
  return HostRunner(std::move(o)).run();
}

// The refusal on standard error and, with --alert-errors, in an alert window: a run started
// from the desktop's menu has no terminal to show it. A run stopped by a signal was stopped by
// its user (or the session ending), who needs no alert for it.
int refuseRun(const std::string& line, int status, const HostOptions& o) {
  refuse(line);
  if (o.alertErrors && !o.headless && !stopRequested()) showFailureAlert(line);
  return status;
}

}  // namespace

int runHost(int argc, const char* const* argv) {
  HostOptions options;
  // A command line that cannot be read still says whether its refusal is to be shown.
  options.alertErrors = std::any_of(argv + 1, argv + argc,
                                    [](const char* arg) { return std::string(arg) == "--alert-errors"; });
  try {
    options = parseHostOptions(argc, argv);
    if (options.help) {
      std::fputs(hostUsage(), stdout);
      return kExitOK;
    }
    if (options.version) {
      std::printf("kantorix-host %s\n", KANTORIX_VERSION);
      return kExitOK;
    }
    return run(options);
  } catch (const HostError& e) {
    return refuseRun(e.what(), e.exitStatus(), options);
  } catch (const std::exception& e) {
    return refuseRun(std::string("unexpected failure: ") + e.what(), kExitFailure, options);
  }
}
