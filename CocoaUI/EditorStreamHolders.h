// Which of the editors bound to one unit receives its tap blocks. The unit has one callback;
// the newest editor takes it over when it binds, and when the holder goes, the editor bound
// before it that is still open takes the stream back. [main thread]
#pragma once

#include <AudioUnit/AudioUnit.h>

class KantorixCocoaUIView;

// `view` now holds the stream of `unit`.
void EditorStreamTaken(AudioUnit unit, KantorixCocoaUIView* view);
// `view` lets go of the stream of `unit`; gives the editor that should hold it next (the
// latest bound one still open), or nullptr when none is left.
KantorixCocoaUIView* EditorStreamReleased(AudioUnit unit, KantorixCocoaUIView* view);
