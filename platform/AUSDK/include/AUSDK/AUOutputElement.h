// An output element: a stream format and the buffers the unit renders into when the host
// passes none.
#ifndef KANTORIX_AUSDK_AUOUTPUTELEMENT_H
#define KANTORIX_AUSDK_AUOUTPUTELEMENT_H

#include "AUScopeElement.h"

class AUOutputElement : public AUIOElement {
 public:
  explicit AUOutputElement(AUBase* inAudioUnit) : AUIOElement(inAudioUnit) {}
};

#endif
