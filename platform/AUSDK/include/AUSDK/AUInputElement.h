// An input element: where the unit pulls its input from (a render callback or another
// unit's output), switched without a lock while the render thread reads it.
#ifndef KANTORIX_AUSDK_AUINPUTELEMENT_H
#define KANTORIX_AUSDK_AUINPUTELEMENT_H

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "AUScopeElement.h"
#include "KXNonblocking.h"

class AUInputElement : public AUIOElement {
 public:
  explicit AUInputElement(AUBase* inAudioUnit) : AUIOElement(inAudioUnit) {}
  ~AUInputElement() override;

  // [main thread] Either replaces the other; a NULL callback or source disconnects.
  void SetInputCallback(AURenderCallback inProc, void* inRefCon);
  void SetConnection(const AudioUnitConnection& inConnection);
  AURenderCallbackStruct GetInputCallback() const;
  AudioUnitConnection GetConnection() const;

  // [render thread] True when a callback or a connection is set.
  bool IsActive() const { return mSource.load(std::memory_order_acquire) != nullptr; }
  // [render thread] Fills ioBuffers (prepared by the caller) from the source; NoConnection
  // when there is none. Allocation- and lock-free.
  OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                     AudioUnitElement inElement, UInt32 inNumberFrames,
                     AudioBufferList& ioBuffers) KX_NONBLOCKING;

 private:
  struct Source {
    AURenderCallbackStruct callback;  // used when connection.sourceAudioUnit is NULL
    AudioUnitConnection connection;
  };
  void Publish(std::unique_ptr<Source> inSource);

  // The render thread reads the current source through this pointer; a replaced source is
  // kept until the element is destroyed, so a render in flight never sees freed memory.
  std::atomic<Source*> mSource{nullptr};  // [main thread] writes (release), [render thread] reads (acquire)
  std::mutex mRetiredLock;
  std::vector<std::unique_ptr<Source>> mSources;  // every source ever published, owned here
};

#endif
