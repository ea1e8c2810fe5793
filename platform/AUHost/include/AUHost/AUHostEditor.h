// The editor of an Audio Unit as a host reaches it: the bundle and factory class the unit
// names in property 31, the bundle loaded (its code registers the editor's classes), the
// factory made from the class registry and asked, through the AUCocoaUIBase protocol, for a
// view bound to the unit. That view is all a host gets; the editor's controls and actions
// are found through the view tree (AppKit's viewWithTag:, the class registry's actions).
// [main thread]
#ifndef KANTORIX_AUHOST_AUHOSTEDITOR_H
#define KANTORIX_AUHOST_AUHOSTEDITOR_H

#include <AUHost/AUHost.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSView.h>

#include <memory>
#include <string>

namespace auhost {

struct EditorView {
  std::shared_ptr<NSView> view;  // nil when there is none; then `problem` says why
  std::string problem;
  std::string factoryClass;
  bool factoryMade = false;  // the factory was made: the problem, if any, is that it gave no view
  explicit operator bool() const { return view != nullptr; }
};

// Loads the editor the unit names and asks its factory for a view of `preferredSize`. The
// bundle stays loaded for the life of the process: the views it makes may outlive the call.
// Problems, in words: those of locateEditor ("the unit names no editor", …), "the editor
// bundle '…' cannot be loaded", "the editor bundle has no Cocoa view factory '…'",
// "the editor's factory '…' gave no view".
EditorView openEditorView(const Unit& unit, NSSize preferredSize);
// The same for a unit held elsewhere.
EditorView openEditorView(AudioUnit unit, NSSize preferredSize);

// ---- The view tree, as a host sees it

// `root` or the first descendant (depth first, in subview order) whose class is `className`
// or derives from it in the class registry; nil when there is none.
NSView* findViewOfClass(NSView* root, const std::string& className);
// The first control under `root` that sends the action `selector` and carries `tag`.
NSControl* findControl(NSView* root, const std::string& selector, NSInteger tag);
// Sends `target` the action its class registers as `selector` (an ancestor's too), with
// `argument`; false when the class registers no such action.
bool performRegisteredAction(NSObject* target, const std::string& selector, const id& argument);

}  // namespace auhost

#endif
