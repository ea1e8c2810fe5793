// The run-loop modes in which tap blocks are delivered to the main thread: default, modal
// panel, event tracking and connection reply, so that analysis goes on under a save panel,
// while a slider is dragged, and while the loop waits for a reply.
#pragma once

#include <Foundation/NSArray.h>

#include <memory>

// [any thread, render thread included] The one list of the process. It is made while the
// editor bundle loads (on the loading thread), before any unit can call the editor, and
// kept for the process's life; a first call racing with another is still safe (a function
// static), though with the load-time construction no render thread ever makes it.
const std::shared_ptr<NSArray>& EditorHandOffModes();
