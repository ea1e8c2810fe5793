// CPU time spent by one thread, for --cpu-report: user and system time of that thread alone,
// from the kernel's per-thread clock.
#pragma once

#include <pthread.h>

// Seconds of CPU the calling thread has used since it started. [any thread]
double callingThreadCpuSeconds();

// Seconds of CPU `thread` (of this process, still running) has used, or a negative value
// when its clock cannot be read. [any thread]
double threadCpuSeconds(pthread_t thread);
