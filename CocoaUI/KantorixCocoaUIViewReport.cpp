// The analysis notification: after each tap block, what the view showed for it, for hosts
// that log the pitch (kantorix-host --pitch-log). The names are in KantorixAnalysisNotification.h.
#include "KantorixCocoaUIView.h"

#include "KXAU_LevelMeter.h"
#include "KantorixAnalysisNotification.h"
#include "NoteEncoding.h"

#include <Foundation/NSDictionary.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSValue.h>

void KantorixCocoaUIView::reportBlock(uint64_t firstFrame, NSUInteger frameCount, float shownFrequency) {
  auto info = NSMutableDictionary::dictionary();
  info->setObject(NSNumber::numberWithUnsignedLongLong(firstFrame), KANTORIX_ANALYSIS_FRAME);
  info->setObject(NSNumber::numberWithUnsignedLongLong(frameCount), KANTORIX_ANALYSIS_FRAME_COUNT);
  info->setObject(NSNumber::numberWithInt(uiLevelMeter ? uiLevelMeter->level : 0), KANTORIX_ANALYSIS_LEVEL);
  info->setObject(NSNumber::numberWithBool(mPause), KANTORIX_ANALYSIS_PAUSED);
  reportedFrames_ = firstFrame + frameCount;
  if (shownFrequency > 0) {
    // setFrequency: showed exactly this analysis of the same frequency and reference.
    const auto note = kantorix::analysis::AnalyzeNote(shownFrequency, mReferencePitch);
    if (note.valid) {
      info->setObject(NSNumber::numberWithFloat(shownFrequency), KANTORIX_ANALYSIS_FREQUENCY);
      info->setObject(NSNumber::numberWithInt(note.noteIndex), KANTORIX_ANALYSIS_NOTE_INDEX);
      info->setObject(NSNumber::numberWithInt(note.cents), KANTORIX_ANALYSIS_CENTS);
      info->setObject(NSNumber::numberWithFloat(note.idealFrequency), KANTORIX_ANALYSIS_IDEAL_FREQUENCY);
      info->setObject(NSNumber::numberWithBool(note.inTune), KANTORIX_ANALYSIS_IN_TUNE);
    }
  }
  NSNotificationCenter::defaultCenter()->postNotificationName(KANTORIX_ANALYSIS_NOTIFICATION, self(), info);
}
