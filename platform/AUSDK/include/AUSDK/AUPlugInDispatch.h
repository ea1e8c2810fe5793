// The method table of the factory path: what Lookup returns for each selector.
#ifndef KANTORIX_AUSDK_AUPLUGINDISPATCH_H
#define KANTORIX_AUSDK_AUPLUGINDISPATCH_H

#include "AUBase.h"

// Lookup answers selectors 1-7, 9-11, 14-18 with the base's method for that operation and
// NULL for every other one (8, 12, 13, 19 and up among them). Every method turns an
// exception into a status (StatusFromCurrentException).
struct AUBaseLookup {
  static AudioComponentMethod Lookup(SInt16 selector);
};

// The Component Manager entry: unpacks ComponentParameters (the packing is documented in
// <AudioUnit/KXComponentManager.h>) and calls the unit. Handles close (PreDestructor, then
// delete), version and can-do; other selectors answer badComponentSelector. Open is the
// entry's own job (it constructs the unit). Never throws.
ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

// The AUBase of a factory record's unit (self as passed to the Lookup methods).
inline AUBase* AUBaseFromPlugIn(void* self) noexcept {
  return static_cast<AUBase*>(ComponentBaseFromPlugIn(self));
}

#endif
