// How the desktop knows the host's windows, the editor's and a failure's alert alike: the
// window class of the desktop entry (its StartupWMClass, so the launch's busy cursor ends on
// them) and the application icon. [main thread]
#pragma once

// Before the first window opens.
void useKantorixWindowIdentity();
