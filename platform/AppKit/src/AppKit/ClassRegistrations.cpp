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

// Pairs view and control classes with lambdas that build their registry entries through
// NSClassBuilder. The lambda defers the work: the class is built when the lambda is called, not
// where it is written. NSView names no superclass here.
KX_REGISTER_CLASS(NSView, [] { return NSClassBuilder<NSView>().build(); });
// The superclass is passed as a string, so renaming a class means changing these strings too. In
// this list a parent's line stands above those that name it.
KX_REGISTER_CLASS(NSControl, [] { return NSClassBuilder<NSControl>("NSView").build(); });
KX_REGISTER_CLASS(NSButton, [] { return NSClassBuilder<NSButton>("NSControl").build(); });
KX_REGISTER_CLASS(NSMatrix, [] { return NSClassBuilder<NSMatrix>("NSControl").build(); });
KX_REGISTER_CLASS(NSSlider, [] { return NSClassBuilder<NSSlider>("NSControl").build(); });
KX_REGISTER_CLASS(NSPopUpButton, [] { return NSClassBuilder<NSPopUpButton>("NSControl").build(); });
KX_REGISTER_CLASS(NSTextField, [] { return NSClassBuilder<NSTextField>("NSControl").build(); });
KX_REGISTER_CLASS(NSScrollView, [] { return NSClassBuilder<NSScrollView>("NSView").build(); });
KX_REGISTER_CLASS(NSClipView, [] { return NSClassBuilder<NSClipView>("NSView").build(); });
KX_REGISTER_CLASS(NSBox, [] { return NSClassBuilder<NSBox>("NSView").build(); });
KX_REGISTER_CLASS(NSImageView, [] { return NSClassBuilder<NSImageView>("NSControl").build(); });
