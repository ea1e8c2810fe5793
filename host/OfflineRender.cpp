#include "OfflineRender.h"

#include "DenormalGuard.h"
#include "ThreadCpuTime.h"

#include <CoreFoundation/KXClock.h>

namespace {

// A step's clock stands this far past its audio time, so that a timer due exactly at a step
// boundary (a 0.2 s timer when a call ends at 0.2 s) fires in that step on every run, whatever
// the rounding of its date (about 0.1 µs) in absolute time.
constexpr double kStepLead = 1e-6;

}  // namespace

OfflineRender::OfflineRender() { KXClockBeginDriven(); }

OfflineRender::~OfflineRender() { finish(); }

void OfflineRender::finish() {
  if (!driving_) return;
  driving_ = false;
  KXClockEndDriven();
}

void OfflineRender::step(RenderEngine& engine, EditorHost& editor) {
  const double before = callingThreadCpuSeconds();
  {
    FlushDenormalsScope flush;
    engine.renderCall();
  }
  const double after = callingThreadCpuSeconds();
  if (before < 0 || after < 0 || renderCpuSeconds_ < 0)
    renderCpuSeconds_ = -1;
  else
    renderCpuSeconds_ += after - before;
  if (driving_)
    KXClockAdvanceDriven(static_cast<double>(engine.framesRendered()) / engine.format().rate + kStepLead);
  editor.runPending();
}
