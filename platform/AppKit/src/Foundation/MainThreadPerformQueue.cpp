#include "MainThreadPerformQueue.h"

#include <Foundation/KXMainThread.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include "RunLoopModes.h"

#include <algorithm>

namespace kx_foundation {

namespace {
// Made while the library loads (on the main thread), never destroyed: requests may still
// be pushed while the process exits.
MainThreadPerformQueue& theQueue = MainThreadPerformQueue::instance();
}  // namespace

MainThreadRequestPool::MainThreadRequestPool()
    : requests_(new MainThreadRequest[kCapacity]),
      next_(new std::atomic<std::uint32_t>[kCapacity]),
      head_(0) {
  // A selector with a long name in every request: copying a selector in later reuses the
  // name's storage, so no request allocates on first use either.
  const SEL roomy(std::string(kSelectorNameRoom, ' '), SEL::Imp());
  for (std::uint32_t i = 0; i < kCapacity; ++i) {
    requests_[i].selector = roomy;
    next_[i].store(i + 1 < kCapacity ? i + 2 : 0, std::memory_order_relaxed);
  }
  head_.store(1, std::memory_order_release);
}

bool MainThreadRequestPool::owns(const MainThreadRequest* r) const {
  return r >= requests_.get() && r < requests_.get() + kCapacity;
}

MainThreadRequest* MainThreadRequestPool::take() {
  std::uint64_t head = head_.load(std::memory_order_acquire);
  for (;;) {
    std::uint32_t slot = static_cast<std::uint32_t>(head);
    if (slot == 0) return nullptr;
    // May be stale if the request is taken and given back meanwhile; the tag then differs
    // and the exchange fails.
    std::uint64_t next = next_[slot - 1].load(std::memory_order_relaxed);
    std::uint64_t replacement = (((head >> 32) + 1) << 32) | next;
    // acquire: what the main thread wrote into the request before giving it back.
    if (head_.compare_exchange_weak(head, replacement, std::memory_order_acquire, std::memory_order_acquire))
      return &requests_[slot - 1];
  }
}

void MainThreadRequestPool::give(MainThreadRequest* request) {
  auto index = static_cast<std::uint32_t>(request - requests_.get());
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  std::uint64_t replacement;
  do {
    next_[index].store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
    replacement = (((head >> 32) + 1) << 32) | (index + 1);
    // release: the emptied request (and the link above) before another thread takes it.
  } while (
      !head_.compare_exchange_weak(head, replacement, std::memory_order_release, std::memory_order_relaxed));
}

MainThreadRequest* MainThreadPerformQueue::makeRequest() {
  if (MainThreadRequest* request = pool_.take()) return request;
  return new MainThreadRequest;
}

MainThreadPerformQueue& MainThreadPerformQueue::instance() {
  static auto* queue = new MainThreadPerformQueue();
  return *queue;
}

MainThreadPerformQueue::MainThreadPerformQueue()
    : mainLoop_(CFRunLoopGetMain()),
      head_(&stub_),
      tail_(&stub_),
      commonModes_{kDefaultModeName, kModalPanelModeName, kEventTrackingModeName} {
  addStandardCommonModes(mainLoop_);
  CFRunLoopSourceContext context{};
  context.info = this;
  context.perform = &MainThreadPerformQueue::performCallout;
  source_ = CFRunLoopSourceCreate(nullptr, 0, &context);
  CFRunLoopObserverContext observerContext{};
  observerContext.info = this;
  observer_ = CFRunLoopObserverCreate(nullptr, kCFRunLoopEntry | kCFRunLoopExit, true, 0,
                                      &MainThreadPerformQueue::observerCallout, &observerContext);
  CFRunLoopAddSource(mainLoop_, source_, kCFRunLoopCommonModes);
  CFRunLoopAddObserver(mainLoop_, observer_, kCFRunLoopCommonModes);
  // The connection-reply mode is not common, but the editor's hand-over names it.
  CFRef<CFStringRef> reply = cfMode(kConnectionReplyModeName);
  CFRunLoopAddSource(mainLoop_, source_, reply.get());
  CFRunLoopAddObserver(mainLoop_, observer_, reply.get());
  modesWithSource_.push_back(kConnectionReplyModeName);
}

void MainThreadPerformQueue::push(MainThreadRequest* request) {
  request->next.store(nullptr, std::memory_order_relaxed);
  // acq_rel: the exchange publishes the request's fields to the consumer (release) and
  // orders this push after the previous producer's (acquire), whose node we link to.
  MainThreadRequest* previous = head_.exchange(request, std::memory_order_acq_rel);
  previous->next.store(request, std::memory_order_release);
  // acq_rel pairs with the consumer's exchange: either it clears the flag after this push
  // and then sees the request, or this exchange finds the flag cleared and signals again.
  if (!signalled_.exchange(true, std::memory_order_acq_rel)) signal();
}

void MainThreadPerformQueue::countRefusal() {
  refusals_.fetch_add(1, std::memory_order_relaxed);
  signalled_.store(true, std::memory_order_relaxed);
  signal();
}

void MainThreadPerformQueue::signal() {
  CFRunLoopSourceSignal(source_);
  CFRunLoopWakeUp(mainLoop_);
}

MainThreadRequest* MainThreadPerformQueue::pop() {
  MainThreadRequest* tail = tail_;
  MainThreadRequest* next = tail->next.load(std::memory_order_acquire);
  if (tail == &stub_) {
    if (!next) return nullptr;
    tail_ = next;
    tail = next;
    next = next->next.load(std::memory_order_acquire);
  }
  if (next) {
    tail_ = next;
    return tail;
  }
  if (tail != head_.load(std::memory_order_acquire)) return nullptr;  // a push is half done
  // `tail` is the last node: put the stub behind it so that it can be taken.
  stub_.next.store(nullptr, std::memory_order_relaxed);
  MainThreadRequest* previous = head_.exchange(&stub_, std::memory_order_acq_rel);
  previous->next.store(&stub_, std::memory_order_release);
  next = tail->next.load(std::memory_order_acquire);
  if (next) {
    tail_ = next;
    return tail;
  }
  return nullptr;
}

void MainThreadPerformQueue::release(MainThreadRequest* request) {
  if (request->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (!pool_.owns(request)) {
    delete request;
    return;
  }
  request->target.reset();
  request->argument.reset();
  request->modes.reset();
  request->waited = false;
  request->delivered.store(false, std::memory_order_relaxed);
  request->references.store(1, std::memory_order_relaxed);
  pool_.give(request);
}

bool MainThreadPerformQueue::deliverable(const MainThreadRequest& request, const std::string& mode) const {
  bool common = std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end();
  for (const id& object : *request.modes) {
    auto* name = dynamic_cast<const NSString*>(object.get());
    if (!name) continue;
    if (name->str() == mode || (common && name->str() == kCommonModesName)) return true;
  }
  return false;
}

bool MainThreadPerformQueue::anyDeliverable(const std::string& mode) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const MainThreadRequest* r) { return deliverable(*r, mode); });
}

void MainThreadPerformQueue::perform() {
  KX_ASSERT_MAIN_THREAD();
  signalled_.exchange(false, std::memory_order_acq_rel);
  if (unsigned refused = refusals_.exchange(0, std::memory_order_relaxed))
    NSLog(
        "*** %u -performSelectorOnMainThread:withObject:waitUntilDone:modes: requests from other threads "
        "were "
        "refused (an invalid selector, no modes, or a receiver no longer owned by a shared_ptr)",
        refused);
  while (MainThreadRequest* request = pop()) pending_.push_back(request);
  CFRef<CFStringRef> current(CFRunLoopCopyCurrentMode(mainLoop_));
  if (!current) return;
  const std::string mode = KXStringFromCF(current.get());
  // Deliver at most what is queued now, so that a producer that never stops cannot keep the
  // loop from its timers and events; what arrives meanwhile gets the next pass.
  size_t budget = pending_.size();
  while (budget-- > 0) {
    // Searched again each time: a delivery may run a nested loop that takes requests too.
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const MainThreadRequest* r) { return deliverable(*r, mode); });
    if (it == pending_.end()) break;
    MainThreadRequest* request = *it;
    pending_.erase(it);
    callCatchingExceptions("perform", [&] { request->selector(request->target.get(), request->argument); });
    request->target.reset();
    request->argument.reset();
    if (request->waited) {
      request->delivered.store(true, std::memory_order_release);
      request->delivered.notify_all();
    }
    release(request);
  }
  if (anyDeliverable(mode)) CFRunLoopSourceSignal(source_);
}

void MainThreadPerformQueue::prepareMode(const std::string& mode) {
  bool common = std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end();
  bool named = std::find(modesWithSource_.begin(), modesWithSource_.end(), mode) != modesWithSource_.end();
  if (!common && !named) {
    CFRef<CFStringRef> cf = cfMode(mode);
    CFRunLoopAddSource(mainLoop_, source_, cf.get());
    CFRunLoopAddObserver(mainLoop_, observer_, cf.get());
    modesWithSource_.push_back(mode);
  }
}

void MainThreadPerformQueue::addCommonMode(const std::string& mode) {
  if (std::find(commonModes_.begin(), commonModes_.end(), mode) == commonModes_.end())
    commonModes_.push_back(mode);
}

void MainThreadPerformQueue::performCallout(void* info) {
  static_cast<MainThreadPerformQueue*>(info)->perform();
}

// On entering a mode, and on leaving a nested run (back to the outer mode), requests held
// back for another mode may have become deliverable: let the source look again.
void MainThreadPerformQueue::observerCallout(CFRunLoopObserverRef, CFRunLoopActivity, void* info) {
  auto* queue = static_cast<MainThreadPerformQueue*>(info);
  if (!queue->pending_.empty()) CFRunLoopSourceSignal(queue->source_);
}

}  // namespace kx_foundation
