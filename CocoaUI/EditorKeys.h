// Which editor command a key press means. A pure function of the key, so the whole keyboard
// map can be read and checked in one place.
//
//   C D E F G A B        the reference note of that letter (Shift: an octave up, Control:
//                        an octave down, as with the mouse)
//   Alt + C D F G A      its sharp: C♯, E♭ (D♯), F♯, G♯, B♭ (A♯); E and B have none
//   Space                Pause on/off
//   Backspace            clear the trace
//   Ctrl+S (or Cmd+S)    save the trace
#pragma once

#include <AppKit/NSEvent.h>

#include <string>

namespace kantorix::keys {

struct EditorKey {
  enum Kind { None, Note, Pause, Clear, Save } kind = None;
  int pitchClass = -1;  // for Note: 0 (C) to 11 (B)
};

EditorKey EditorKeyFor(const std::string& charactersIgnoringModifiers, unsigned short keyCode,
                       NSUInteger modifiers);

}  // namespace kantorix::keys
