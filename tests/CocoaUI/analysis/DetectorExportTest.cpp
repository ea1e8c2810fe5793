// The detector reaches its caller through dlsym under its plain C name: a module built from
// the analysis library with the editor bundle's kind of version script exports it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "PitchDetector.h"

namespace {

TEST(DetectorExport, LoadedModuleExportsTheDetectorUnderItsCName) {
  void* module = dlopen(KANTORIX_ANALYSIS_EXPORT_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Detector = uint8_t (*)(PitchDetectionParams*, float*);
  auto detect = reinterpret_cast<Detector>(dlsym(module, "LBL094167"));
  ASSERT_NE(detect, nullptr) << dlerror();
  EXPECT_EQ(dlsym(module, "ReleasePitchDetectionState"), nullptr) << "only the detector is exported";

  // An empty first call through the loaded copy: no pitch, a created state, result 0.
  PitchDetectionParams params{44100.0f, nullptr, 0, 0, 2, nullptr};
  float frequency = -1.0f;
  EXPECT_EQ(detect(&params, &frequency), 0);
  EXPECT_EQ(frequency, 0.0f);
  EXPECT_NE(params.reserved, nullptr);
  // The state came from the module's copy of the library; ours frees it the same way
  // (both use the process's one operator delete).
  ReleasePitchDetectionState(&params);
  dlclose(module);
}

}  // namespace
