#include "CrashReport.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kxv {

namespace {

const char* volatile gRunningPhase = nullptr;

// A sanitizer build leaves crashes to the sanitizer's own report.
#ifndef KANTORIX_SANITIZER_BUILD
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "SIGABRT";
  }
}

// Only async-signal-safe calls here.
void writeText(const char* text) {
  ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)written;
}

void reportCrash(int signal) {
  if (const char* phase = gRunningPhase) {
    writeText("kantorix-validate: the process crashed (");
    writeText(signalName(signal));
    writeText(") in phase ");
    writeText(phase);
    writeText("\n");
  }
  // The handler was reset on entry: the signal now ends the process as it would have.
  ::raise(signal);
}
#endif

}  // namespace

void installCrashReport() {
#ifndef KANTORIX_SANITIZER_BUILD
  struct sigaction action {};
  action.sa_handler = reportCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
#endif
}

void setRunningPhase(const char* name) { gRunningPhase = name; }

}  // namespace kxv
