#include "TapBlockCounter.h"

namespace {

template <typename T>
bool readProperty(AudioUnit unit, AudioUnitPropertyID id, T* value) {
  UInt32 size = sizeof(T);
  return AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, value, &size) == noErr && size == sizeof(T);
}

template <typename T>
bool writeProperty(AudioUnit unit, AudioUnitPropertyID id, T value) {
  return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &value, sizeof(T)) == noErr;
}

}  // namespace

TapBlockCounter::TapBlockCounter(AudioUnit unit) : unit_(unit) {
  if (!unit_) return;
  if (!readProperty(unit_, kKantorixProperty_Callback, &target_) ||
      !readProperty(unit_, kKantorixProperty_CallbackUserData, &targetUserData_))
    return;
  // Nothing renders yet, so the two writes need no order.
  installed_ = writeProperty<TapCallback>(unit_, kKantorixProperty_Callback, &TapBlockCounter::pass) &&
               writeProperty<void*>(unit_, kKantorixProperty_CallbackUserData, this);
}

TapBlockCounter::~TapBlockCounter() {
  if (!installed_) return;
  TapCallback current = nullptr;
  void* currentUserData = nullptr;
  if (!readProperty(unit_, kKantorixProperty_Callback, &current) ||
      !readProperty(unit_, kKantorixProperty_CallbackUserData, &currentUserData))
    return;
  if (current != &TapBlockCounter::pass || currentUserData != this) return;
  writeProperty<TapCallback>(unit_, kKantorixProperty_Callback, target_);
  writeProperty<void*>(unit_, kKantorixProperty_CallbackUserData, targetUserData_);
}

void TapBlockCounter::pass(void* self, const float* samples, uint32_t frames) {
  auto* counter = static_cast<TapBlockCounter*>(self);
  counter->blocks_.fetch_add(1, std::memory_order_relaxed);
  counter->blockFrames_.store(frames, std::memory_order_relaxed);
  if (counter->target_ && counter->targetUserData_) counter->target_(counter->targetUserData_, samples, frames);
}
