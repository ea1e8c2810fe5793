// Programmatic user input for tests and scripted hosts. The events go through the same path
// as the window system's: posted to the application's queue and dispatched to the window, so
// controls track them in their own run loop modes.
#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>

#include <string>
#include <vector>

struct KXMouseStep {
  NSEventType type;  // NSLeftMouseDown, NSLeftMouseDragged or NSLeftMouseUp
  NSPoint pointInView;
};

// Posts the steps (points in `view`'s coordinates) with `modifierFlags`, then dispatches
// them until the queue is empty. The view must be in a window.
void KXSimulateMouse(NSView* view, const std::vector<KXMouseStep>& steps, NSUInteger modifierFlags = 0);
// A click (down and up) at `pointInView`; the centre of the view by default.
void KXSimulateClick(NSView* view, NSUInteger modifierFlags = 0);
void KXSimulateClickAt(NSView* view, NSPoint pointInView, NSUInteger modifierFlags = 0);
// A press at `from`, drags through the points between in `steps` steps, release at `to`.
void KXSimulateDrag(NSView* view, NSPoint from, NSPoint to, int steps = 8, NSUInteger modifierFlags = 0);
// Types UTF-8 text into the window's first responder, one key event per character.
void KXSimulateTyping(NSWindow* window, const std::string& text);
// One key event with a key code (KXKeyCodeDelete, KXKeyCodeReturn, ...).
void KXSimulateKey(NSWindow* window, unsigned short keyCode, const std::string& characters = "");
// One key event as the window system gives it: the characters typed, the same ignoring the
// modifiers (Ctrl+S: "\x13" and "s"), the modifier flags and the key code (0 for text).
void KXSimulateKeyEvent(NSWindow* window, const std::string& characters,
                        const std::string& charactersIgnoringModifiers, NSUInteger modifierFlags,
                        unsigned short keyCode = 0, BOOL isARepeat = NO);
