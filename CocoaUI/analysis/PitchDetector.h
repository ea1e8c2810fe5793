// The pitch detector: one block of mono audio in, one fundamental frequency out.
//
// This is the editor bundle's exported C entry point; the bundle's version script must keep
// `LBL094167` visible under exactly that name. Everything else here is linked into the
// bundle but not exported.
#ifndef KANTORIX_ANALYSIS_PITCH_DETECTOR_H
#define KANTORIX_ANALYSIS_PITCH_DETECTOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KANTORIX_ANALYSIS_EXPORT __attribute__((visibility("default")))

// The caller's record, one per editor view. The caller sets `sampleRate`, `buffer` and
// `bufferLength` before each call and leaves `reserved` as the previous call left it.
typedef struct PitchDetectionParams {
  float sampleRate;          // Hz of this block
  float* buffer;             // the block; divided in place by its peak
  int32_t bufferLength;      // samples in `buffer`, 0...32767
  int32_t octaveJumpDetect;  // non-zero enables the octave correction
  int32_t pitchSmoothing;    // 0, 1 or 2: average over 16, 8 or 1 accepted blocks
  void* reserved;            // the detector's state; null until the first call creates it
} PitchDetectionParams;

// [main thread] Detects the pitch of `params->buffer`. Returns 1 when the block yields a
// pitch and 0 otherwise; always stores the last accepted frequency (Hz, 0 before the first)
// through `frequencyOut` (when not null). Calls must never overlap on one record; the call
// in progress is passed down, not kept in shared storage, so different records may.
//
// Refused, with 0 returned, the previous result stored and the state left as it was (and
// none created): a length below 0 or above 32767, a null buffer with samples, a NaN or
// infinite sample anywhere, a sample rate that is not finite or outside 1 Hz...10 MHz.
// A block longer than any before grows the state's arrays (one allocation, then none).
// `pitchSmoothing` outside 0...2 is clamped to the nearest row.
KANTORIX_ANALYSIS_EXPORT uint8_t LBL094167(PitchDetectionParams* params, float* frequencyOut);

// [main thread] Releases the state that LBL094167 created in `params->reserved`, with its
// two arrays, and sets `reserved` to null. Safe on a record without state.
void ReleasePitchDetectionState(PitchDetectionParams* params);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
