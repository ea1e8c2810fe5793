/*
 * Opens the editor view of an Audio Unit and finds parts within it. openEditorView locates the
 * bundle, loads its code, makes the factory by class name and asks it for a view, stopping with a
 * problem text at the first step that fails. The finders walk a view tree from a given root, and
 * performRegisteredAction reaches an action by name through the class registry.
 */
#include <AUHost/AUHostEditor.h>

#include <CoreAudioKit/AUCocoaUIView.h>
#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSClassRegistry.h>

#include <exception>

namespace auhost {

EditorView openEditorView(AudioUnit audioUnit, NSSize preferredSize) {
  EditorView result;
  EditorLocation where = locateEditor(audioUnit);
  if (!where.problem.empty()) {
    result.problem = where.problem;
    return result;
  }
  result.factoryClass = where.factoryClass;
  CFRef<CFStringRef> path(KXStringCreateFromUTF8(where.bundlePath));
  CFRef<CFURLRef> url(path ? CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true)
                           : nullptr);
  // Releasing the bundle object leaves its code loaded (only CFBundleUnloadExecutable
  // unloads), so the views it makes may outlive this call.
  CFRef<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
  // Loading the code enters the editor's classes in the class registry.
  if (!bundle || !CFBundleLoadExecutable(bundle.get())) {
    result.problem = "the editor bundle '" + where.bundlePath + "' cannot be loaded";
    return result;
  }
  id factory = NSClassRegistry::create(where.factoryClass);
  // The factory is known only by name, so the cast checks that the object implements the protocol.
  // A null object fails it too, and both cases give the same problem text.
  auto* protocol = dynamic_cast<AUCocoaUIBase*>(factory.get());
  if (!protocol) {
    result.problem = "the editor bundle has no Cocoa view factory '" + where.factoryClass + "'";
    return result;
  }
  result.factoryMade = true;
  result.view = protocol->uiViewForAudioUnit(audioUnit, preferredSize);
  if (!result.view) result.problem = "the editor's factory '" + where.factoryClass + "' gave no view";
  return result;
}

EditorView openEditorView(const Unit& unit, NSSize preferredSize) {
  return openEditorView(unit.get(), preferredSize);
}

NSView* findViewOfClass(NSView* root, const std::string& className) {
  if (!root) return nullptr;
  if (NSClassRegistry::isSubclass(root->className(), className)) return root;
  for (const auto& child : root->subviews())
    if (NSView* found = findViewOfClass(child.get(), className)) return found;
  return nullptr;
}

NSControl* findControl(NSView* root, const std::string& selector, NSInteger tag) {
  if (!root) return nullptr;
  // Tag and action must both match. A control that fails the test still has its subviews searched,
  // since a control is itself a view.
  if (auto* control = dynamic_cast<NSControl*>(root);
      control && control->tag() == tag && control->action().name() == selector)
    return control;
  for (const auto& child : root->subviews())
    if (NSControl* found = findControl(child.get(), selector, tag)) return found;
  return nullptr;
}

bool performRegisteredAction(NSObject* target, const std::string& selector, const id& argument) {
  if (!target) return false;
  // The lookup uses the target's own class name; with no match the target is left untouched.
  SEL action = NSClassRegistry::action(target->className(), selector);
  if (!action) return false;
  action(target, argument);
  return true;
}

}  // namespace auhost
