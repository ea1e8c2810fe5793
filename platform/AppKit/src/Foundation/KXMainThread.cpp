/*
 * Logs the given function name and aborts the process when called off the main thread.
 */
#include <Foundation/KXMainThread.h>

#include <Foundation/NSLog.h>
#include <Foundation/NSRunLoop.h>

#include <cstdlib>

void kx_foundation::assertMainThread(const char* function) {
  if (NSRunLoop::isMainThread()) return;
  NSLog("*** %s: called off the main thread", function);
  std::abort();
}
