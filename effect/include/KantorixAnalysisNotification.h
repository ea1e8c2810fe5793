// The editor's analysis, for hosts: after each tap block it has handled, the editor view posts
// this notification on the main thread to the default notification centre, with the view (as
// the factory returned it) as the object and these user-info entries, all NSNumber:
//
//   frame           the block's first frame, counted over the tap blocks the unit handed this
//                   view, also those it dropped when it fell behind (the tap's blocks are
//                   consecutive, so frame / sample rate is the block's time on the audio
//                   clock; after a drop the frames jump over the blocks not handled)
//   frameCount      frames in the block
//   level           the level meter's level for the block, 0...8 (higher above full scale)
//   paused          YES when the display was paused: no pitch was looked for
//   frequency       Hz, only when the editor accepted and showed a pitch for the block; then
//                   also noteIndex (C0 = 0, A4 = 57), cents (-50...+49), idealFrequency (Hz)
//                   and inTune: the values its displays show
//
// Header only, strings only: a host needs Foundation's notification centre and nothing of
// the editor's classes.
#ifndef KANTORIX_ANALYSIS_NOTIFICATION_H
#define KANTORIX_ANALYSIS_NOTIFICATION_H

#ifndef KANTORIX_BUNDLE_ID
#error "KANTORIX_BUNDLE_ID, the effect bundle's identifier, is a build setting"
#endif

// The effect bundle's identifier followed by ".analysis".
#define KANTORIX_ANALYSIS_NOTIFICATION KANTORIX_BUNDLE_ID ".analysis"

#define KANTORIX_ANALYSIS_FRAME "frame"
#define KANTORIX_ANALYSIS_FRAME_COUNT "frameCount"
#define KANTORIX_ANALYSIS_LEVEL "level"
#define KANTORIX_ANALYSIS_PAUSED "paused"
#define KANTORIX_ANALYSIS_FREQUENCY "frequency"
#define KANTORIX_ANALYSIS_NOTE_INDEX "noteIndex"
#define KANTORIX_ANALYSIS_CENTS "cents"
#define KANTORIX_ANALYSIS_IDEAL_FREQUENCY "idealFrequency"
#define KANTORIX_ANALYSIS_IN_TUNE "inTune"

#endif
