// An effect whose factory crashes the process, as a unit with a fault in its constructor
// does: the validator must still say which phase met it.
#include <csignal>

extern "C" __attribute__((visibility("default"))) void* KXCrashingEffectFactory(const void*) {
  std::raise(SIGSEGV);
  return nullptr;
}
