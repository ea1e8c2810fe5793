// NSLog: one line on standard error, as on macOS:
//     2026-12-18 12:52:29.123 kantorix-host[4242:4242] Unable to load nib for view.
// (local date and time with milliseconds, process name, process id and thread id). The
// format is printf-style with %@ and %C (NSString.h). Any thread, but not the render thread.
#pragma once

#include <Foundation/NSString.h>

#include <functional>
#include <string>

void NSLogString(const std::string& message);

template <class... Args>
void NSLog(std::string_view format, const Args&... args) {
  NSLogString(NSFormat(format, args...));
}

// Where NSLog lines go instead of standard error: the sink gets the message alone and the
// whole line. Tests install one to read what was logged. The sink is called under a lock,
// one line at a time, on the logging thread; it must not log itself. Returns the sink it
// replaces; an empty function restores standard error.
using NSLogSink = std::function<void(const std::string& message, const std::string& line)>;
NSLogSink NSLogSetSink(NSLogSink sink);
