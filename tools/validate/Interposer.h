// Counts allocations, mutex locks and sleeps made by the current thread while it is marked as
// rendering. The counting replaces malloc and friends in this program; sanitizer builds have
// their own replacements, so there the counter is not available.
#pragma once

#include <cstddef>

namespace kxv {

struct RealtimeViolations {
  size_t allocations = 0;
  size_t locks = 0;
  size_t sleeps = 0;
  size_t total() const { return allocations + locks + sleeps; }
};

bool interposerAvailable();
// [render thread] Starts and stops counting on the calling thread.
void beginRealtimeSection();
RealtimeViolations endRealtimeSection();

}  // namespace kxv
