// Flush-to-zero and denormals-are-zero for the calling thread: a decaying tone or a silent
// input would otherwise fall into denormal numbers, which cost about 20 times as much here.
#pragma once

// [render thread] Call once at the start of the thread (or of each JACK process cycle).
void enableFlushDenormalsToZero();
