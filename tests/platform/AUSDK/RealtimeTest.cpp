// The render path allocates nothing and takes no lock in steady state. This program
// replaces the global allocation functions (and, outside sanitizer builds, malloc and
// pthread_mutex_lock) with counting versions; counting is switched on for the render thread
// only, after a warm-up, while the main thread keeps changing render notifies, callbacks
// and in-place processing underneath it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "TestHost.h"

using namespace kxtest;

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
std::atomic<long> gLocks{0};

void Count(std::atomic<long>& counter) {
  if (tCounting) counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t size) {
  Count(gAllocations);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count(gAllocations);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(KANTORIX_SANITIZER_BUILD)
// The sanitizers own malloc and the mutex functions; elsewhere count them too.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size) {
  Count(gAllocations);
  return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
  Count(gAllocations);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
  Count(gAllocations);
  return __libc_realloc(p, size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  Count(gLocks);
  return real(mutex);
}
}
#endif

namespace {

OSStatus Notify(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
  return noErr;
}

struct Scenario {
  const char* name;
  UInt32 channels;
  bool interleaved;
  bool inPlace;
  bool hostMemory;
  KXEntryKind kind;
};

class SteadyState : public ::testing::TestWithParam<Scenario> {};

TEST_P(SteadyState, RendersNeitherAllocateNorLock) {
  const Scenario s = GetParam();
  ReadyUnit ready(s.channels, s.interleaved, s.inPlace, s.kind);
  ASSERT_EQ(ready.status, noErr);
  ASSERT_EQ(AudioUnitAddRenderNotify(ready.handle, Notify, nullptr), noErr);
  const UInt32 frameCounts[] = {0, 1, 512, 4096, 777, 3};
  // Buffers are made before counting starts: they are the host's business.
  std::vector<std::unique_ptr<HostBuffers>> buffers;
  for (UInt32 frames : frameCounts)
    buffers.push_back(std::make_unique<HostBuffers>(s.channels, s.interleaved, frames, s.hostMemory));

  std::atomic<bool> stop{false};
  std::atomic<int> rendered{0};
  std::atomic<int> failures{0};
  std::thread renderThread([&] {
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    for (int i = 0; i < 6; ++i)  // warm-up, not counted
      AudioUnitRender(ready.handle, &flags, &ts, 0, frameCounts[i], buffers[i]->List());
    tCounting = true;
    for (int pass = 0; pass < 600 && !stop.load(); ++pass) {
      const int i = pass % 6;
      // The unit writes pointers back into lists it filled; give it NULLs again.
      if (!s.hostMemory)
        for (UInt32 b = 0; b < buffers[i]->List()->mNumberBuffers; ++b) buffers[i]->List()->mBuffers[b].mData = nullptr;
      flags = 0;
      if (AudioUnitRender(ready.handle, &flags, &ts, 0, frameCounts[i], buffers[i]->List()) != noErr)
        failures.fetch_add(1);
      rendered.fetch_add(1, std::memory_order_release);
    }
    tCounting = false;
  });
  // Meanwhile the main thread reconfigures what the render thread reads.
  int changes = 0;
  while (rendered.load(std::memory_order_acquire) < 600 && changes < 2000) {
    AudioUnitAddRenderNotify(ready.handle, Notify, &changes);
    ready.input.Attach(ready.handle);
    // In-place on and off (bypass would reset the kernels, which a host does not do while rendering).
    SetUInt32(ready.handle, kAudioUnitProperty_InPlaceProcessing, changes % 2);
    AudioUnitRemoveRenderNotify(ready.handle, Notify, &changes);
    ++changes;
  }
  stop.store(true);
  renderThread.join();
  EXPECT_EQ(failures.load(), 0) << s.name;
  EXPECT_EQ(gAllocations.load(), 0) << s.name << ": the render thread allocated";
#if !defined(KANTORIX_SANITIZER_BUILD)
  EXPECT_EQ(gLocks.load(), 0) << s.name << ": the render thread took a lock";
#endif
  gAllocations = 0;
  gLocks = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Render, SteadyState,
    ::testing::Values(Scenario{"mono_separate_inplace_unit", 1, false, true, false, kKXEntryFactory},
                      Scenario{"stereo_separate_copy_host", 2, false, false, true, kKXEntryFactory},
                      Scenario{"eight_interleaved_inplace_unit", 8, true, true, false, kKXEntryFactory},
                      Scenario{"eight_interleaved_copy_host_entry", 8, true, false, true, kKXEntryComponent},
                      Scenario{"stereo_separate_inplace_unit_entry", 2, false, true, false, kKXEntryComponent}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The hooks themselves work: an allocation on a counting thread is seen.
int* volatile gEscape = nullptr;  // keeps the compiler from eliding the allocation
TEST(SteadyState, TheHookSeesAnAllocation) {
  tCounting = true;
  gEscape = new int(3);
  tCounting = false;
  delete gEscape;
  EXPECT_GE(gAllocations.exchange(0), 1);
}

// ...also inside the shared libraries and the loaded bundle, which is where the render path runs.
TEST(SteadyState, TheHooksSeeAllocationsAndLocksInsideTheLibraries) {
  AudioComponent component = TestEffectComponent();
  ASSERT_NE(component, nullptr);
  const AudioComponentDescription desc = TestEffectDescription();
  tCounting = true;
  const UInt32 count = AudioComponentCount(&desc);  // takes the registry's mutex
  CFStringRef name = nullptr;
  AudioComponentCopyName(component, &name);  // makes a new string
  tCounting = false;
  CFRelease(name);
  EXPECT_GE(count, 1u);
  EXPECT_GE(gAllocations.exchange(0), 1);
#if !defined(KANTORIX_SANITIZER_BUILD)
  EXPECT_GE(gLocks.exchange(0), 1);
#endif
  gLocks = 0;
}

}  // namespace
