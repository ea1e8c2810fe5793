// The AppKit stand-in: everything the editor uses, drawn with cairo, windowed with SDL2.
//
// - Views draw with cairo into their window's image surface (NSGraphicsContext); marked views
//   are drawn once before the main run loop waits (NSView.h).
// - Windows are SDL2 windows when there is a display, offscreen surfaces otherwise
//   (NSApplication::setHeadless, KANTORIX_HEADLESS=1). Either way NSWindow::pixels /
//   writePNG and KXRenderView / KXWriteViewPNG (KXOffscreen.h) give what was drawn.
// - Events: NSApplication pumps SDL into its queue and runs the main run loop in the mode
//   asked for; controls track the mouse in NSEventTrackingRunLoopMode, panels run in
//   NSModalPanelRunLoopMode. KXEventSimulation.h posts programmatic input through the same
//   path; KXSetCurrentModifierFlags sets the flags a programmatic click reads.
// - Scripted answers for modal panels: KXSavePanelScript (NSSavePanel.h), KXAlertScript
//   (NSAlert.h).
// - Nibs: NIB-FORMAT.md and NSNibLoading.h.
// Everything here is main thread only.
#pragma once

#include <Foundation/Foundation.h>

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSBox.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSClipView.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSImageRep.h>
#include <AppKit/NSImageView.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSNibLoading.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSResponder.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSText.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/KXEventSimulation.h>
#include <AppKit/KXOffscreen.h>
