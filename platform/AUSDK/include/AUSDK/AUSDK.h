// The Audio Unit base classes.
#ifndef KANTORIX_AUSDK_AUSDK_H
#define KANTORIX_AUSDK_AUSDK_H

#include "AUBase.h"
#include "AUEffectBase.h"
#include "AUInputElement.h"
#include "AUOutputElement.h"
#include "AUPlugInDispatch.h"
#include "AUScopeElement.h"
#include "CAException.h"
#include "ComponentBase.h"

#endif
