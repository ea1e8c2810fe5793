#include "KantorixCocoaUI.h"

#include "HostQuirks.h"
#include "KantorixCocoaUIView.h"

#include <Foundation/NSBundle.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>

// Never destroyed, not even when the process exits: a view in it must never be freed, and
// a teardown at exit would reach a unit the host has long disposed.
std::shared_ptr<NSMutableArray>& gRetainedViews = *new std::shared_ptr<NSMutableArray>;

uint32_t KantorixCocoaUI::interfaceVersion() { return 0; }

std::string KantorixCocoaUI::description() const { return "Kantorix Cocoa UI"; }

namespace {

bool mainBundleRetainsViews() {
  auto main = NSBundle::mainBundle();
  if (!main) return false;
  auto identifier = main->bundleIdentifier();
  auto version = std::dynamic_pointer_cast<NSString>(main->objectForInfoDictionaryKey("CFBundleVersion"));
  return identifier && version && KantorixHostRetainsViews(identifier->str(), version->str());
}

}  // namespace

std::shared_ptr<NSView> KantorixCocoaUI::uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) {
  if (!NSBundle::loadNibNamed("KantorixUI", self()) || !uiFreshlyLoadedView) {
    uiFreshlyLoadedView = nullptr;
    NSLog("Unable to load nib for view.");
    return nullptr;
  }
  // The factory keeps no view, even when binding raises an assertion failure.
  struct ClearOutlet {
    std::shared_ptr<KantorixCocoaUIView>& outlet;
    ~ClearOutlet() { outlet = nullptr; }
  } clearOutlet{uiFreshlyLoadedView};
  uiFreshlyLoadedView->setAU(unit);
  std::shared_ptr<KantorixCocoaUIView> view = uiFreshlyLoadedView;
  if (mainBundleRetainsViews()) {
    if (!gRetainedViews) gRetainedViews = NSMutableArray::arrayWithCapacity(1);
    gRetainedViews->addObject(view);
  }
  return view;
}

KX_REGISTER_CLASS(KantorixCocoaUI, [] {
  return NSClassBuilder<KantorixCocoaUI>()
      .outlet("uiFreshlyLoadedView", &KantorixCocoaUI::uiFreshlyLoadedView)
      .build();
});
