// The AppKit classes a nib may name, entered in the class registry while AppKit is loaded.
#include <AppKit/NSBox.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <Foundation/NSClassRegistry.h>

namespace {

template <class T>
NSClassDescription describeView(const char* superclass) {
  NSClassDescription d;
  d.name = T::kClassName;
  d.superclassName = superclass;
  d.create = [](NSRect frame) -> id { return NSObject::alloc<T>()->initWithFrame(frame); };
  d.codeAddress = reinterpret_cast<const void*>(&describeView<T>);
  return d;
}

}  // namespace

KX_REGISTER_CLASS(NSView, [] { return describeView<NSView>(""); });
KX_REGISTER_CLASS(NSControl, [] { return describeView<NSControl>("NSView"); });
KX_REGISTER_CLASS(NSButton, [] { return describeView<NSButton>("NSControl"); });
KX_REGISTER_CLASS(NSMatrix, [] { return describeView<NSMatrix>("NSControl"); });
KX_REGISTER_CLASS(NSSlider, [] { return describeView<NSSlider>("NSControl"); });
KX_REGISTER_CLASS(NSPopUpButton, [] { return describeView<NSPopUpButton>("NSControl"); });
KX_REGISTER_CLASS(NSTextField, [] { return describeView<NSTextField>("NSControl"); });
KX_REGISTER_CLASS(NSScrollView, [] { return describeView<NSScrollView>("NSView"); });
KX_REGISTER_CLASS(NSClipView, [] { return describeView<NSClipView>("NSView"); });
KX_REGISTER_CLASS(NSBox, [] { return describeView<NSBox>("NSView"); });
KX_REGISTER_CLASS(NSImageView, [] { return describeView<NSImageView>("NSControl"); });
