// Phase open-close: instances made and disposed through both entry points, cold and warm.
#include "Phase.h"
#include "Unit.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kxv {

static double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void runOpenClose(Context& ctx, PhaseResult& r) {
  const int cycles = ctx.count(1000);
  std::vector<double> times;
  for (auhost::EntryPoint kind : {auhost::EntryPoint::factory, auhost::EntryPoint::component}) {
    const char* kindName = kind == auhost::EntryPoint::factory ? "factory" : "component entry";
    bool available = true;
    for (int i = 0; i < cycles; ++i) {
      auto start = std::chrono::steady_clock::now();
      Unit unit;
      OSStatus s = unit.open(ctx.component, kind);
      auto end = std::chrono::steady_clock::now();
      if (i == 0 && s == kAudio_UnimplementedError) {
        available = false;  // this component has no such entry point
        break;
      }
      if (s != noErr) {
        r.fail(std::string("open through the ") + kindName + " failed with " + statusText(s));
        break;
      }
      times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      // A warm instance that is also initialized and disposed while initialized.
      if (i % 10 == 0) {
        RenderSetup setup;
        r.check(configureAndInitialize(unit, setup) == noErr,
                std::string("initialize after open through the ") + kindName);
      }
      r.check(true, "open");
    }
    if (!available) r.figure(std::string(kindName) + ": not offered");
  }

  // Heap growth over warm cycles: a leak of even a few bytes per instance shows here.
  // (The ASan build's LeakSanitizer checks the same at exit, exactly.)
  for (int i = 0; i < 20; ++i) {
    Unit warm;
    warm.open(ctx.component);
  }
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < cycles; ++i) {
    Unit unit;
    unit.open(ctx.component);
    RenderSetup setup;
    configureAndInitialize(unit, setup);
  }
  const size_t after = mallinfo2().uordblks;
  const long growth = static_cast<long>(after) - static_cast<long>(before);
  r.check(growth < 4096 + 8L * cycles, "heap grew by " + std::to_string(growth) + " bytes over " +
                                           std::to_string(cycles) + " open/initialize/close cycles");
  // No time is shown for opens that never happened.
  if (times.empty()) {
    r.figure("opened=0");
  } else {
    char text[128];
    std::snprintf(text, sizeof text, "open cold=%.1fus p50=%.1fus p99=%.1fus", times[0],
                  percentile(times, 0.5), percentile(times, 0.99));
    r.figure(text);
  }
  r.figure("heap growth=" + std::to_string(growth) + "B");
}

}  // namespace kxv
