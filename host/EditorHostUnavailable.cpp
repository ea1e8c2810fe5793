// The editor host of a build without AppKit or the Cocoa view protocol: never available.
#include "EditorHost.h"

#include "EditorLocation.h"
#include "HostError.h"

#include <CoreFoundation/CFRunLoop.h>

// Empty, yet defined, because the unique_ptr to it can only be destroyed where the type is
// complete.
struct EditorHost::Parts {};

EditorHost::EditorHost(AudioUnit unit, bool headless) : headless_(headless) {
  EditorLocation where = locateEditor(unit);
  // The unit's own problem comes first; the missing AppKit is given as the reason only when the
  // unit does name a usable editor.
  reason_ = where.problem.empty() ? "this build of the host has no AppKit to show the editor with" : where.problem;
}

EditorHost::~EditorHost() = default;

// Still runs the main run loop, so work queued there is served without an editor.
void EditorHost::runFor(double seconds) { KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, seconds, false); }
bool EditorHost::windowClosed() const { return false; }
void EditorHost::finishQueuedWork(double, double) {}
// A value no real count can have, so it can't be mistaken for zero pitches.
long EditorHost::pitchesAccepted() const { return -1; }
void EditorHost::writeScreenshot(const std::string&) { throw HostError("editor not available: " + reason_); }
void EditorHost::saveTrace(const std::string&) { throw HostError("editor not available: " + reason_); }
void EditorHost::openTrace(const std::string&) { throw HostError("editor not available: " + reason_); }
void EditorHost::pressNote(int, bool, bool) { throw HostError("editor not available: " + reason_); }
