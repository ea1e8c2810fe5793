// The queue behind -performSelectorOnMainThread:withObject:waitUntilDone:modes:.
//
// Producers on any thread (the render thread among them) push a request with two atomic
// operations and no lock: the request is its own node in an intrusive multi-producer,
// single-consumer list (D. Vyukov's design). They then signal a version-0 source of the
// main run loop and wake it, both lock-free in our CoreFoundation, unless a signal is
// already pending that the main thread has not yet taken. The source's perform,
// on the main thread, moves the requests into an ordered pending list and sends those the
// current mode may deliver (NSRunLoop.h has the rules).
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSObject.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <deque>
#include <string>
#include <vector>

namespace kx_foundation {

struct MainThreadRequest {
  // Filled by the producer, emptied by the main thread on delivery; a pooled request keeps
  // its selector between uses, so that copying the next selector into it reuses the
  // storage of the name instead of allocating.
  std::atomic<MainThreadRequest*> next{nullptr};
  id target;  // held until delivery
  SEL selector;
  id argument;  // held until delivery
  std::shared_ptr<NSArray> modes;
  // A caller waiting for delivery shares the request: both release it.
  bool waited = false;
  std::atomic<bool> delivered{false};
  std::atomic<int> references{1};
};

// Requests kept for reuse, so that a producer in steady state allocates nothing: a
// lock-free stack of indices into a fixed array, with a tag against ABA. When it is empty
// (more requests in flight than it holds) requests are allocated instead.
class MainThreadRequestPool {
 public:
  static constexpr std::uint32_t kCapacity = 2048;
  static constexpr std::size_t kSelectorNameRoom = 63;  // bytes of selector name copied without allocating
  MainThreadRequestPool();
  MainThreadRequest* take();                    // [any thread] nullptr when empty
  bool owns(const MainThreadRequest* r) const;  // [any thread]
  void give(MainThreadRequest* request);        // [any thread] a request it owns

 private:
  std::unique_ptr<MainThreadRequest[]> requests_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> next_;  // index + 1 of the next free one, 0 at the end
  std::atomic<std::uint64_t> head_;                     // tag << 32 | (index + 1)
};

class MainThreadPerformQueue {
 public:
  // [any thread] A request to fill and push: from the pool when it can.
  MainThreadRequest* makeRequest();
  // Made when the library is loaded, on the main thread, so that the render thread never
  // makes it.
  static MainThreadPerformQueue& instance();

  // [any thread] Takes the request (one reference) and wakes the main run loop.
  void push(MainThreadRequest* request);
  // [any thread] Drops a reference; the last one empties the request and returns it to
  // the pool (or frees it).
  void release(MainThreadRequest* request);

  // [any thread but the main one] A refused request: counted here, logged by the main
  // thread, since logging is not for the render thread.
  void countRefusal();

  // [main thread] Before the main loop runs in `mode`: make sure the source is in it, and
  // signal it when queued requests may be waiting for this mode.
  void prepareMode(const std::string& mode);
  void addCommonMode(const std::string& mode);

 private:
  MainThreadPerformQueue();
  MainThreadRequest* pop();  // [main thread] nullptr when empty or a push is half done
  void perform();            // [main thread] the source's callout
  bool deliverable(const MainThreadRequest& request, const std::string& mode) const;
  bool anyDeliverable(const std::string& mode) const;
  void signal();
  static void performCallout(void* info);
  static void observerCallout(CFRunLoopObserverRef, CFRunLoopActivity, void* info);

  MainThreadRequestPool pool_;
  CFRunLoopRef mainLoop_;
  CFRunLoopSourceRef source_;
  CFRunLoopObserverRef observer_;
  // [any thread] Set by the producer that signals the source, cleared by the consumer
  // before it drains: one signal and wake-up per batch instead of one per request.
  std::atomic<bool> signalled_{false};
  std::atomic<unsigned> refusals_{0};     // [any thread] since the main thread last logged them
  std::atomic<MainThreadRequest*> head_;  // [any thread] the last pushed
  MainThreadRequest* tail_;               // [main thread] the next to take
  MainThreadRequest stub_;
  std::deque<MainThreadRequest*> pending_;    // [main thread] taken, not yet delivered
  std::vector<std::string> commonModes_;      // [main thread]
  std::vector<std::string> modesWithSource_;  // [main thread] modes the source was added to by name
};

}  // namespace kx_foundation
