// Flush-to-zero and denormals-are-zero for the calling thread: a decaying tone or a silent
// input would otherwise fall into denormal numbers, which cost about 20 times as much here.
#pragma once

// [render thread] Call once at the start of the thread (or of each JACK process cycle).
void enableFlushDenormalsToZero();

// The same for the life of the object, restoring the earlier mode after: for a render call
// made on the main thread (the offline render), whose other work keeps the usual arithmetic.
class FlushDenormalsScope {
 public:
  FlushDenormalsScope();
  ~FlushDenormalsScope();
  FlushDenormalsScope(const FlushDenormalsScope&) = delete;
  FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

 private:
  unsigned long saved_ = 0;
};
