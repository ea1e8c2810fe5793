// --fast as an exact offline render. The render calls run on the main thread, one at a time,
// in lock-step with the editor: after each call the run loop's clock is set to the audio
// rendered so far (frames / rate) and the editor runs what the call handed it (the tap blocks
// it completed, and any tone or display change they lead to) and the timers due by then,
// before the next call. The editor's timers (the stream watchdog, the parameter listener's
// interval, the level meter's decay) and the --press times are thus on the audio clock, and
// the same input and options give the same output on every run, however loaded the machine.
// [main thread]
#pragma once

#include "EditorHost.h"
#include "RenderEngine.h"

class OfflineRender {
 public:
  // Drives the run loop's clock from here on: made before the unit and the editor, so that
  // their timers are on the audio clock from the start.
  OfflineRender();
  // The clock follows real time again, from where it stands.
  ~OfflineRender();
  OfflineRender(const OfflineRender&) = delete;
  OfflineRender& operator=(const OfflineRender&) = delete;

  // One render call, then the editor's due work.
  void step(RenderEngine& engine, EditorHost& editor);
  // Ends the driven clock early, before work that waits in real time (modal panels).
  void finish();
  // CPU seconds spent in the render calls themselves; negative when not known.
  double renderCpuSeconds() const { return renderCpuSeconds_; }

 private:
  bool driving_ = true;
  double renderCpuSeconds_ = 0;
};
