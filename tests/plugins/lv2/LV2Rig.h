// A small LV2 host in the test process: loads the built KantorixAU.lv2 plug-in by its shared
// object, gives it the features a host gives (URID map, log, options with a block limit, a
// worker whose work the test delivers), and runs it on the test's buffers.
#pragma once

#include "KantorixLV2.h"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class LV2Rig {
 public:
  struct Setup {
    double rate = 48000;
    int32_t maxBlockLength = 0;  // 0: the host announces no limit
    bool worker = true;
    std::string bundle = KANTORIX_LV2_BUNDLE_DIR;
  };
  // `variant`: "mono" or "stereo".
  LV2Rig(const std::string& variant, const Setup& setup);
  ~LV2Rig();
  LV2Rig(const LV2Rig&) = delete;
  LV2Rig& operator=(const LV2Rig&) = delete;

  bool instantiated() const { return handle_ != nullptr; }
  const std::vector<std::string>& log() const { return log_; }
  std::string logText() const;

  void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
  void activate() { descriptor_->activate(handle_); }
  void run(uint32_t frames) { descriptor_->run(handle_, frames); }
  void deactivate() { descriptor_->deactivate(handle_); }
  // Delivers the work the plug-in scheduled, as the host's worker thread does; how many.
  int deliverWork();
  // The unit, as the UI sees it through instance-access.
  AudioUnit unit() const;
  LV2_Handle handle() const { return handle_; }
  // The features given to the plug-in (URID map, log, ...), null-terminated, for a UI.
  const LV2_Feature* const* features() const { return featureList_.data(); }

 private:
  static LV2_URID map(LV2_URID_Map_Handle self, const char* uri);
  static int logPrintf(LV2_Log_Handle self, LV2_URID type, const char* format, ...);
  static int logVprintf(LV2_Log_Handle self, LV2_URID type, const char* format, va_list args);
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle self, uint32_t size, const void* data);

  void* library_ = nullptr;
  const LV2_Descriptor* descriptor_ = nullptr;
  LV2_Handle handle_ = nullptr;
  std::vector<std::string> uris_;
  std::vector<std::string> log_;
  int32_t maxBlock_ = 0;
  LV2_URID_Map map_{};
  LV2_Log_Log logFeature_{};
  LV2_Worker_Schedule schedule_{};
  std::array<LV2_Options_Option, 2> options_{};
  std::array<LV2_Feature, 4> features_{};
  std::array<const LV2_Feature*, 5> featureList_{};
  // Scheduled work, copied without allocating (run() calls scheduleWork).
  struct Work {
    uint32_t size = 0;
    std::array<unsigned char, 256> bytes{};
  };
  std::array<Work, 64> work_{};
  size_t workCount_ = 0;
};

// Test signals: deterministic, every sample a different value, with the edge values a
// pass-through must keep (±0, denormals, ±1, values beyond full scale).
std::vector<float> testSignal(size_t frames, uint32_t seed);

// The ThreadSanitizer and RealtimeSanitizer runtimes are linked into our own programs only,
// so an LV2 host of the system (lv2apply, jalv) cannot load those builds' plug-in at all.
#if defined(__SANITIZE_THREAD__)
#define KX_FOREIGN_HOSTS_CANNOT_LOAD_THIS_BUILD 1
#elif defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define KX_FOREIGN_HOSTS_CANNOT_LOAD_THIS_BUILD 1
#endif
#endif
#ifdef KX_FOREIGN_HOSTS_CANNOT_LOAD_THIS_BUILD
#define KX_SKIP_IN_FOREIGN_HOSTS_IF_THEY_CANNOT_LOAD_THIS_BUILD() \
  GTEST_SKIP()                                                    \
      << "lv2apply and jalv carry no sanitizer runtime of this build, so they cannot load its plug-in"
#else
#define KX_SKIP_IN_FOREIGN_HOSTS_IF_THEY_CANNOT_LOAD_THIS_BUILD() (void)0
#endif

// What an LV2 host that is not built with the sanitizer needs in its environment to load the
// sanitizer build's plug-in (the runtime preloaded; the host's own leaks at exit not ours to
// report); nothing in other builds.
inline std::vector<std::string> foreignHostEnvironment() {
  const std::string preload = KANTORIX_SANITIZER_PRELOAD;
  if (preload.empty()) return {};
  return {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=detect_leaks=0"};
}
