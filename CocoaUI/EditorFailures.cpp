/*
 * Passes a failure's fixed fields to the assertion handler; the [[noreturn]] promise holds only
 * because that handler throws.
 */
#include "EditorFailures.h"

#include <Foundation/NSException.h>

void ReportEditorFailure(const EditorFailure& failure, NSObjectIdentity view) {
  NSAssertionHandler::currentHandler()->handleFailureInMethod(failure.selector, view, kEditorFailureFile,
                                                              failure.line, failure.description);
}
