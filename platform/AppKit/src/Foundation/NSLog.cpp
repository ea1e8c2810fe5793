/*
 * Builds a stamped line for each message and delivers it to the installed sink, or to standard
 * error when there is none. One mutex covers both delivery and replacement of the sink, so
 * messages arrive one at a time.
 */
#include <Foundation/NSLog.h>

#include <errno.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

// Allocated once and never destroyed, so that code running during process exit can still log.
NSLogSink& sink() {
  static auto* current = new NSLogSink;
  return *current;
}

std::string linePrefix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Nanoseconds are cut to milliseconds, not rounded: 12999999 / 1000000 = 12 prints as .012.
  return NSFormat("%s.%03ld %s[%d:%ld] ", stamp, now.tv_nsec / 1000000, program_invocation_short_name,
                  static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
}

// One write(2) per line, so lines from several threads or processes do not interleave.
void writeToStandardError(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void NSLogString(const std::string& message) {
  std::string line = linePrefix() + message;
  if (line.empty() || line.back() != '\n') line += '\n';
  // The sink runs with this non-recursive mutex held, so it must not log or call NSLogSetSink
  // itself.
  std::lock_guard lock(sinkMutex());
  if (sink())
    sink()(message, line);
  else
    writeToStandardError(line);
}

NSLogSink NSLogSetSink(NSLogSink replacement) {
  std::lock_guard lock(sinkMutex());
  NSLogSink previous = std::move(sink());
  sink() = std::move(replacement);
  return previous;
}
