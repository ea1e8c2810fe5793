/*
 * Turns a parameter ID into its table row's name as a CFString.
 */
#include "KantorixParameters.h"

CFStringRef KantorixParameterName(AudioUnitParameterID inID) {
  const KantorixParameterDescription* row = KantorixParameter(inID);
  return row ? __CFStringMakeConstantString(row->name) : nullptr;
}
