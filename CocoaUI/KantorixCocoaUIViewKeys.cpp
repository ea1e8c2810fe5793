// The keyboard, for a singer whose hands are not on the mouse: the letter keys play the
// reference notes (Alt with the letter for its sharp, Shift and Control changing the octave
// as they do for a click), Space toggles Pause, Backspace clears the trace, Ctrl+S saves it.
// Keys a focused control takes (Space on a button, arrows on a slider) never get here; keys
// the view does not take go on to the window (Tab).
#include "KantorixCocoaUIView.h"

#include "EditorKeys.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>

using kantorix::keys::EditorKey;

void KantorixCocoaUIView::keyDown(NSEvent* event) {
  if (!event) return;
  const EditorKey key = kantorix::keys::EditorKeyFor(event->charactersIgnoringModifiers(), event->keyCode(),
                                                     event->modifierFlags());
  if (key.kind == EditorKey::None) return NSView::keyDown(event);
  // A held key plays, pauses or clears once.
  if (event->isARepeat()) return;
  switch (key.kind) {
    case EditorKey::Note:
      // Through the button, as a click: a disabled button plays nothing, and the action
      // reads Shift and Control from this event.
      if (NSButton* button = noteButtonForPitchClass(key.pitchClass)) button->performClick(nil);
      break;
    case EditorKey::Pause:
      if (uiPauseButton) uiPauseButton->performClick(nil);
      break;
    case EditorKey::Clear:
      iaClearButton(nil);
      break;
    case EditorKey::Save:
      iaSaveButton(nil);
      break;
    case EditorKey::None:
      break;
  }
}

void KantorixCocoaUIView::takeKeysWhenNothingHasThem() {
  if (NSWindow* w = window(); w && w->firstResponder() == nullptr) w->makeFirstResponder(this);
}
