// Parameter listeners. Registrations and pending deliveries live in one process-wide table
// under one mutex (these calls are never made on the render thread). A listener is named by
// an id, never by its address, so a timer or source that fires after disposal finds nothing
// and a reused address can never reach another listener.
#include <AudioToolbox/AudioUnitUtilities.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Tells listeners about parameter changes on the run loop each one was created with. Setting or
// notifying a parameter queues a value for the matching registrations, and a listener's timer or
// run loop source later has Deliver pass the queue to its procedure. Handles given to callers are
// ids looked up in a shared table, and shared pointers keep a listener's record alive while it is
// in use. gLock guards the table and queues, and a second lock in each listener is held during
// delivery. Deliver takes gLock inside the delivery lock, so no code may nest them the other way
// round.
struct Registration {
  void* object;
  AudioUnitParameter parameter;
};

struct Pending {
  void* object;
  AudioUnitParameter parameter;
  AudioUnitParameterValue value;
};

bool SameParameter(const AudioUnitParameter& a, const AudioUnitParameter& b) {
  return a.mAudioUnit == b.mAudioUnit && a.mParameterID == b.mParameterID && a.mScope == b.mScope &&
         a.mElement == b.mElement;
}

struct Listener {
  std::uintptr_t id = 0;
  AUParameterListenerProc proc = nullptr;
  void* userData = nullptr;
  CFRunLoopRef runLoop = nullptr;
  CFRunLoopTimerRef timer = nullptr;        // interval > 0
  CFTimeInterval interval = 0;              // the timer's
  CFAbsoluteTime lastDelivery = -1.0e300;   // guarded by gLock; of a non-empty batch
  CFRunLoopSourceRef source = nullptr;      // interval <= 0
  std::vector<Registration> registrations;  // guarded by gLock
  std::vector<Pending> pending;             // guarded by gLock; one entry per (object, parameter)
  bool disposed = false;                    // guarded by gLock
  // Held while the procedure runs; disposal takes it, so it returns only when no delivery
  // of this listener is under way on another thread. Recursive: a procedure may dispose of
  // its own listener.
  std::recursive_mutex deliveryLock;
};

std::mutex gLock;
// Starts at 1 because a null handle converts to 0, which must never name a listener.
std::uintptr_t gNextId = 1;
std::map<std::uintptr_t, std::shared_ptr<Listener>>& Listeners() {
  static auto* listeners = new std::map<std::uintptr_t, std::shared_ptr<Listener>>;
  return *listeners;
}

std::uintptr_t IdOf(AUParameterListenerRef ref) { return reinterpret_cast<std::uintptr_t>(ref); }

// Under gLock.
std::shared_ptr<Listener> FindLocked(std::uintptr_t id) {
  auto it = Listeners().find(id);
  return it == Listeners().end() ? nullptr : it->second;
}

void Deliver(std::uintptr_t id) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> guard(gLock);
    listener = FindLocked(id);
  }
  if (!listener) return;
  std::lock_guard<std::recursive_mutex> delivering(listener->deliveryLock);
  std::vector<Pending> batch;
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (listener->disposed) return;
    batch.swap(listener->pending);
    if (!batch.empty()) listener->lastDelivery = CFAbsoluteTimeGetCurrent();
  }
  for (const Pending& item : batch) {
    {
      std::lock_guard<std::mutex> guard(gLock);
      if (listener->disposed) return;
    }
    listener->proc(listener->userData, item.object, &item.parameter, item.value);
  }
}

void TimerFired(CFRunLoopTimerRef, void* info) { Deliver(reinterpret_cast<std::uintptr_t>(info)); }
void SourcePerformed(void* info) { Deliver(reinterpret_cast<std::uintptr_t>(info)); }

// Queues one delivery per matching registration; returns the listeners to signal: those
// with a source, and those with a timer that delivered nothing for a whole interval, which
// deliver at once (then at most once per interval, on the timer's grid from there).
void QueueLocked(const AudioUnitParameter& parameter, AudioUnitParameterValue value,
                 std::uintptr_t excludedListener, void* excludedObject, bool excludeSender,
                 std::vector<std::shared_ptr<Listener>>& toSignal) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  for (auto& [id, listener] : Listeners()) {
    const bool wasIdle = listener->pending.empty() && now - listener->lastDelivery >= listener->interval;
    bool queued = false;
    for (const Registration& reg : listener->registrations) {
      if (!SameParameter(reg.parameter, parameter)) continue;
      if (excludeSender && id == excludedListener && reg.object == excludedObject) continue;
      bool merged = false;
      for (Pending& p : listener->pending) {
        if (p.object == reg.object && SameParameter(p.parameter, parameter)) {
          p.value = value;  // coalesced: the latest value wins
          merged = true;
          break;
        }
      }
      if (!merged) listener->pending.push_back(Pending{reg.object, reg.parameter, value});
      queued = true;
    }
    if (queued && (listener->source || wasIdle)) toSignal.push_back(listener);
  }
}

void Signal(const std::vector<std::shared_ptr<Listener>>& listeners) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  for (const auto& listener : listeners) {
    if (listener->source) CFRunLoopSourceSignal(listener->source);
    if (listener->timer) CFRunLoopTimerSetNextFireDate(listener->timer, now);
    CFRunLoopWakeUp(listener->runLoop);
  }
}

// Queues the parameter's current value for every listener registered for it, the sending
// pair included. The value is read outside the lock: reading it calls into the unit.
OSStatus QueueCurrentValue(const AudioUnitParameter& parameter,
                           std::vector<std::shared_ptr<Listener>>& toSignal) {
  AudioUnitParameterValue value = 0;
  const OSStatus status = AudioUnitGetParameter(parameter.mAudioUnit, parameter.mParameterID,
                                                parameter.mScope, parameter.mElement, &value);
  if (status != noErr) return status;
  std::lock_guard<std::mutex> guard(gLock);
  QueueLocked(parameter, value, 0, nullptr, false, toSignal);
  return noErr;
}

// Each parameter of `unit` that someone listens to, once, with its current value.
OSStatus NotifyEveryParameter(AudioUnit unit) {
  if (unit == nullptr) return kAudio_ParamError;
  std::vector<AudioUnitParameter> heard;
  {
    std::lock_guard<std::mutex> guard(gLock);
    for (const auto& [id, listener] : Listeners())
      for (const Registration& reg : listener->registrations) {
        if (reg.parameter.mAudioUnit != unit) continue;
        bool known = false;
        for (const AudioUnitParameter& p : heard) known = known || SameParameter(p, reg.parameter);
        if (!known) heard.push_back(reg.parameter);
      }
  }
  std::vector<std::shared_ptr<Listener>> toSignal;
  for (const AudioUnitParameter& parameter : heard) QueueCurrentValue(parameter, toSignal);
  Signal(toSignal);
  return noErr;
}

}  // namespace

extern "C" {

OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                          CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                          AUParameterListenerRef* outListener) {
  if (inProc == nullptr || inRunLoop == nullptr || inRunLoopMode == nullptr || outListener == nullptr ||
      std::isnan(inNotificationInterval))
    return kAudio_ParamError;
  *outListener = nullptr;
  auto listener = std::make_shared<Listener>();
  listener->proc = inProc;
  listener->userData = inUserData;
  listener->runLoop = inRunLoop;
  {
    std::lock_guard<std::mutex> guard(gLock);
    listener->id = gNextId++;
  }
  void* info = reinterpret_cast<void*>(listener->id);
  if (inNotificationInterval > 0.0f) {
    CFRunLoopTimerContext context{0, info, nullptr, nullptr, nullptr};
    const CFTimeInterval interval =
        std::isinf(inNotificationInterval) ? 1.0e9 : CFTimeInterval(inNotificationInterval);
    listener->interval = interval;
    listener->timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + interval, interval, 0, 0,
                                           TimerFired, &context);
    if (listener->timer == nullptr) return kAudio_MemFullError;
    CFRunLoopAddTimer(inRunLoop, listener->timer, inRunLoopMode);
  } else {
    CFRunLoopSourceContext context{};
    context.info = info;
    context.perform = SourcePerformed;
    listener->source = CFRunLoopSourceCreate(nullptr, 0, &context);
    if (listener->source == nullptr) return kAudio_MemFullError;
    CFRunLoopAddSource(inRunLoop, listener->source, inRunLoopMode);
  }
  {
    std::lock_guard<std::mutex> guard(gLock);
    Listeners()[listener->id] = listener;
  }
  *outListener = reinterpret_cast<AUParameterListenerRef>(listener->id);
  return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef inListener) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard<std::mutex> guard(gLock);
    listener = FindLocked(IdOf(inListener));
    if (!listener) return kAudio_ParamError;
    // The flag stops a delivery that already holds the shared pointer, while erasing the entry
    // stops new lookups. A second disposal finds no id and returns an error.
    listener->disposed = true;
    listener->pending.clear();
    Listeners().erase(listener->id);
  }
  // gLock is free from here on, which the wait at the end depends on: a delivery under way needs
  // gLock to finish.
  if (listener->timer) {
    CFRunLoopTimerInvalidate(listener->timer);
    CFRelease(listener->timer);
  }
  if (listener->source) {
    CFRunLoopSourceInvalidate(listener->source);
    CFRelease(listener->source);
  }
  // Wait for a delivery under way on another thread (same thread: recursion is fine).
  std::lock_guard<std::recursive_mutex> waiting(listener->deliveryLock);
  return noErr;
}

OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                const AudioUnitParameter* inParameter) {
  if (inParameter == nullptr) return kAudio_ParamError;
  std::lock_guard<std::mutex> guard(gLock);
  std::shared_ptr<Listener> listener = FindLocked(IdOf(inListener));
  if (!listener) return kAudio_ParamError;
  // Adding the same object and parameter again succeeds without a second registration.
  for (const Registration& reg : listener->registrations)
    if (reg.object == inObject && SameParameter(reg.parameter, *inParameter)) return noErr;
  listener->registrations.push_back(Registration{inObject, *inParameter});
  return noErr;
}

OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                   const AudioUnitParameter* inParameter) {
  if (inParameter == nullptr) return kAudio_ParamError;
  std::lock_guard<std::mutex> guard(gLock);
  std::shared_ptr<Listener> listener = FindLocked(IdOf(inListener));
  if (!listener) return kAudio_ParamError;
  // A null inObject matches every object registered for the parameter.
  auto matches = [&](void* object, const AudioUnitParameter& parameter) {
    return (inObject == nullptr || object == inObject) && SameParameter(parameter, *inParameter);
  };
  std::erase_if(listener->registrations,
                [&](const Registration& r) { return matches(r.object, r.parameter); });
  // Values still in the queue go too, so a change made before the removal is not delivered from it
  // afterwards.
  std::erase_if(listener->pending, [&](const Pending& p) { return matches(p.object, p.parameter); });
  return noErr;
}

OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames) {
  if (inParameter == nullptr) return kAudio_ParamError;
  OSStatus status =
      AudioUnitSetParameter(inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
                            inParameter->mElement, inValue, inBufferOffsetInFrames);
  // When the unit refuses the value, no listener is told.
  if (status != noErr) return status;
  std::vector<std::shared_ptr<Listener>> toSignal;
  {
    std::lock_guard<std::mutex> guard(gLock);
    // Without a sending listener nobody is excluded. Listeners get inValue as passed; it is not
    // read back from the unit.
    QueueLocked(*inParameter, inValue, IdOf(inSendingListener), inSendingObject, inSendingListener != nullptr,
                toSignal);
  }
  Signal(toSignal);
  return noErr;
}

OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter) {
  if (inParameter == nullptr) return kAudio_ParamError;
  if (inParameter->mParameterID == kAUParameterListener_AnyParameter)
    return NotifyEveryParameter(inParameter->mAudioUnit);
  std::vector<std::shared_ptr<Listener>> toSignal;
  const OSStatus status = QueueCurrentValue(*inParameter, toSignal);
  if (status != noErr) return status;
  Signal(toSignal);
  return noErr;
}

Boolean KXAUListenerNotificationsPending(AudioUnit inUnit) {
  std::lock_guard<std::mutex> guard(gLock);
  for (const auto& [id, listener] : Listeners())
    for (const Pending& p : listener->pending)
      if (p.parameter.mAudioUnit == inUnit) return true;
  return false;
}

}  // extern "C"
