// Ours: the clock behind CFAbsoluteTimeGetCurrent and every run loop's timers can be driven
// by the program instead of following the monotonic clock. An offline render drives it with
// the audio it has rendered (frames / rate), so that timers (a watchdog, a meter's decay, a
// listener's interval) fire at the same audio time on every run, however fast the machine.
// A run loop's own timeout (CFRunLoopRunInMode's seconds) stays real time, so no wait hangs
// while the clock stands still. [main thread] for the calls that change the clock.
#ifndef KANTORIX_CF_KX_CLOCK_H
#define KANTORIX_CF_KX_CLOCK_H

#include <CoreFoundation/CFDate.h>

CF_EXTERN_C_BEGIN

// From now on the clock stands still at its current reading until advanced.
CF_EXPORT void KXClockBeginDriven(void);
// Sets the clock to its reading at KXClockBeginDriven plus `seconds`; it never goes back.
CF_EXPORT void KXClockAdvanceDriven(CFTimeInterval seconds);
// The clock follows the monotonic clock again, from where it stands (it does not jump).
CF_EXPORT void KXClockEndDriven(void);
CF_EXPORT Boolean KXClockIsDriven(void);

CF_EXTERN_C_END

#endif
