// The editor bundle's factory: the host creates it by class name and asks it for a view
// bound to one effect unit, loaded from the nib "KantorixUI". [main thread]
#pragma once

#include <CoreAudioKit/AUCocoaUIView.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class KantorixCocoaUIView;

// Views handed to the one host that must never see them freed (see KantorixCocoaUI.cpp).
// Made on first need with capacity 1, never emptied, never destroyed. [main thread]
extern std::shared_ptr<NSMutableArray>& gRetainedViews;

class KantorixCocoaUI : public NSObject, public AUCocoaUIBase {
  KX_CLASS_NAME(KantorixCocoaUI)

 public:
  uint32_t interfaceVersion() override;
  // "Kantorix Cocoa UI".
  std::string description() const override;
  // The requested size is not used: the nib's layout sets the editor's size.
  std::shared_ptr<NSView> uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) override;

  // Outlet: filled by the nib load, cleared as soon as the view is handed on.
  std::shared_ptr<KantorixCocoaUIView> uiFreshlyLoadedView;
};
