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
  CFRef<CFURLRef> url(path ? CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true) : nullptr);
  // Releasing the bundle object leaves its code loaded (only CFBundleUnloadExecutable
  // unloads), so the views it makes may outlive this call.
  CFRef<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
  // Loading the code enters the editor's classes in the class registry.
  if (!bundle || !CFBundleLoadExecutable(bundle.get())) {
    result.problem = "the editor bundle '" + where.bundlePath + "' cannot be loaded";
    return result;
  }
  id factory = NSClassRegistry::create(where.factoryClass);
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

EditorView openEditorView(const Unit& unit, NSSize preferredSize) { return openEditorView(unit.get(), preferredSize); }

}  // namespace auhost
