// The editor's analysis notifications, received through Foundation's notification centre.
#include "PitchLogOutput.h"

#include "KantorixAnalysisNotification.h"

#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSValue.h>

// Does the receiving for PitchLogReceiver: as an NSObject it can be called by selector, while the
// receiver itself stays a plain C++ class.
struct PitchLogReceiver::Observer : NSObject {
  KX_CLASS_NAME(PitchLogReceiverObserver)

 public:
  PitchLogOutput* output = nullptr;
  double sampleRate = 0;

  // [main thread] One block the editor handled.
  void blockHandled(const std::shared_ptr<NSNotification>& notification) {
    const std::shared_ptr<NSDictionary> info = notification ? notification->userInfo() : nil;
    if (!info) return;
    // Gives null for a missing key as well as for a value that is not a number, so each result is
    // tested before use.
    auto number = [&](const char* key) {
      return std::dynamic_pointer_cast<NSNumber>(info->objectForKey(key));
    };
    kantorix::pitchlog::Row row;
    // Frame 24000 at 48000 Hz gives 0.5 s.
    if (auto frame = number(KANTORIX_ANALYSIS_FRAME))
      row.time = static_cast<double>(frame->unsignedLongLongValue()) / sampleRate;
    if (auto level = number(KANTORIX_ANALYSIS_LEVEL)) row.level = level->intValue();
    auto frequency = number(KANTORIX_ANALYSIS_FREQUENCY);
    auto note = number(KANTORIX_ANALYSIS_NOTE_INDEX);
    auto cents = number(KANTORIX_ANALYSIS_CENTS);
    auto ideal = number(KANTORIX_ANALYSIS_IDEAL_FREQUENCY);
    auto inTune = number(KANTORIX_ANALYSIS_IN_TUNE);
    // The pitch is taken only when all five values are there; otherwise the pitch fields keep the
    // row's defaults, and the row is still added.
    if (frequency && note && cents && ideal && inTune) {
      row.hasPitch = true;
      row.frequency = frequency->floatValue();
      row.noteIndex = note->intValue();
      row.cents = cents->intValue();
      row.idealFrequency = ideal->floatValue();
      row.inTune = inTune->boolValue();
    }
    output->add(row);
  }
};

PitchLogReceiver::PitchLogReceiver(PitchLogOutput& output, double sampleRate)
    : observer_(NSObject::alloc<Observer>()) {
  // Both fields are set before registering, since blockHandled() needs them from the first
  // notification on.
  observer_->output = &output;
  observer_->sampleRate = sampleRate;
  NSNotificationCenter::defaultCenter()->addObserver(
      observer_, makeSelector("blockHandled:", &Observer::blockHandled), KANTORIX_ANALYSIS_NOTIFICATION, nil);
}

PitchLogReceiver::~PitchLogReceiver() {
  // The observer holds a bare pointer to the output, so the output must outlive this object.
  NSNotificationCenter::defaultCenter()->removeObserver(observer_.get());
}
