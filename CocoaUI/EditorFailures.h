// The editor's assertion failures: a platform call that should never fail did. Each is
// reported to the current NSAssertionHandler with the running method's selector, the view,
// the file name below, a fixed line and a fixed description, and ends the running method.
#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>

inline constexpr const char* kEditorFailureFile = "CocoaUI/KantorixCocoaUIView";

struct EditorFailure {
  const char* selector;  // the running method
  int32_t line;
  const char* description;
};

namespace editor_failures {
inline constexpr EditorFailure kListenerCreate{"_addListeners", 595,
                                               "[KantorixCocoaUIView _addListeners] AUListenerCreate()"};
inline constexpr EditorFailure kListenerAddParameter{
    "_addListeners", 601, "[KantorixCocoaUIView _addListeners] AUListenerAddParameter()"};
inline constexpr EditorFailure kListenerDispose{"_removeListeners", 628,
                                                "[KantorixCocoaUIView _removeListeners] AUListenerDispose()"};
inline constexpr EditorFailure kSyncGetParameter{
    "_synchronizeUIWithParameterValues", 640, "[KantorixCocoaUIView synchronizeUIWithParameterValues] (x.1)"};
inline constexpr EditorFailure kSyncParameterSet{
    "_synchronizeUIWithParameterValues", 642, "[KantorixCocoaUIView synchronizeUIWithParameterValues] (x.2)"};
inline constexpr EditorFailure kSyncNotify{"_synchronizeUIWithParameterValues", 644,
                                           "[KantorixCocoaUIView synchronizeUIWithParameterValues] (x.3)"};
inline constexpr EditorFailure kMatrixChanged{"iaMatrixChanged:", 406,
                                              "[KantorixCocoaUIView iaMatrixChanged:]"};
inline constexpr EditorFailure kCheckboxChanged{"iaCheckboxChanged:", 440,
                                                "[KantorixCocoaUIView iaCheckboxChanged:]"};
inline constexpr EditorFailure kSliderChanged{"iaSliderChanged:", 459,
                                              "[KantorixCocoaUIView iaSliderChanged:]"};
inline constexpr EditorFailure kOctaveChanged{"iaOctaveChanged:", 549,
                                              "[KantorixCocoaUIView iaOctaveChanged:]"};
}  // namespace editor_failures

// [main thread] Reports the failure through the current assertion handler, which logs it
// and throws; never returns.
[[noreturn]] void ReportEditorFailure(const EditorFailure& failure, NSObjectIdentity view);
