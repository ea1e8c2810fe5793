// The link between the effect KantorixAU and its editor: three custom properties of the unit
// and the callback type through which the unit hands its input tap to the editor. Both
// bundles include this header and share nothing else but the Audio Unit interface.
#ifndef KANTORIX_EDITOR_LINK_H
#define KANTORIX_EDITOR_LINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// All three live in the global scope; the element is not looked at.
enum {
  // TapCallback, 8 bytes. Null means no callback.
  kKantorixProperty_Callback = 64000,
  // void*, 8 bytes, handed back unchanged as the callback's first argument. Null means no
  // callback.
  kKantorixProperty_CallbackUserData = 64001,
  // Float32 in Hz, 4 bytes. 20 Hz or more plays one faded 0.8 s reference tone; less means no
  // tone. Every write restarts the tone's timing; the unit writes 0 Hz back when it has faded.
  kKantorixProperty_ToneFrequency = 64002
};

// [render thread] Called once for every full tap block while both properties 64000 and
// 64001 are set. samples: mono Float32, the average of the distinct input channels, valid
// only during the call (copy what you keep); frames: sampleRate/22. Must return quickly and
// never wait for another thread. It may clear 64000/64001 itself.
typedef void (*TapCallback)(void* userData, const float* samples, uint32_t frames);

#ifdef __cplusplus
}
#endif

#endif
