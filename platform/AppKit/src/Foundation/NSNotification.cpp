#include <Foundation/NSNotification.h>

#include <Foundation/NSLog.h>

#include <algorithm>
#include <atomic>

std::shared_ptr<NSNotification> NSNotification::notificationWithName(
    NSStringArg name, const id& object, const std::shared_ptr<NSDictionary>& userInfo) {
  if (name.isNil()) return nil;
  return alloc<NSNotification>(NSStr(name.str()), object, userInfo);
}

std::string NSNotification::description() const {
  return NSFormat("NSConcreteNotification %p {name = %@; object = %@}", static_cast<const void*>(this), name_,
                  object_);
}

struct NSNotificationCenter::Registration {
  std::weak_ptr<NSObject> observer;
  const NSObject* observerKey;  // identity, for removal (also from the observer's destructor)
  SEL selector;
  bool anyName;
  std::string name;
  const NSObject* senderKey;  // nullptr: any sender
  std::weak_ptr<NSObject> sender;
  // Set under the centre's lock; read by a delivery in progress just before each call.
  std::atomic<bool> removed{false};

  bool matches(const NSNotification& n) const {
    if (!anyName && (!n.name() || n.name()->str() != name)) return false;
    if (!senderKey) return true;
    // The same address is the same sender only while the registered sender is alive.
    return n.object().get() == senderKey && !sender.expired();
  }
};

namespace {
// Moves the registrations that `drop` selects out of `list`, so that the caller destroys
// them after releasing the lock: a selector's destructor may release objects whose own
// destructors talk to the centre.
template <class List, class Predicate>
List takeOut(List& list, Predicate drop) {
  List taken;
  for (auto it = list.begin(); it != list.end();) {
    if (drop(*it)) {
      taken.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}
}  // namespace

NSNotificationCenter::NSNotificationCenter() = default;
NSNotificationCenter::~NSNotificationCenter() = default;

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
  static const auto* center = new std::shared_ptr<NSNotificationCenter>(alloc<NSNotificationCenter>());
  return *center;
}

BOOL NSNotificationCenter::addObserver(const id& observer, const SEL& selector, NSStringArg name,
                                       const id& object) {
  if (!observer || !selector) {
    NSLog("*** -[NSNotificationCenter addObserver:selector:name:object:]: refused: %s",
          !observer ? "nil observer" : "invalid selector");
    return NO;
  }
  auto r = std::make_shared<Registration>();
  r->observer = observer;
  r->observerKey = observer.get();
  r->selector = selector;
  r->anyName = name.isNil();
  r->name = name.str();
  r->senderKey = object.get();
  r->sender = object;
  decltype(registrations_) gone;
  std::lock_guard lock(mutex_);
  // Registrations of observers that have gone are dropped here and in posts.
  gone = takeOut(registrations_, [](const auto& reg) { return reg->observer.expired(); });
  registrations_.push_back(std::move(r));
  return YES;
}

void NSNotificationCenter::removeObserver(NSObjectIdentity observer) {
  if (!observer.get()) return;
  decltype(registrations_) gone;
  std::lock_guard lock(mutex_);
  gone = takeOut(registrations_, [&](const auto& r) {
    if (r->observerKey != observer.get()) return false;
    r->removed.store(true, std::memory_order_release);
    return true;
  });
}

void NSNotificationCenter::removeObserver(NSObjectIdentity observer, NSStringArg name,
                                          NSObjectIdentity object) {
  if (!observer.get()) return;
  decltype(registrations_) gone;
  std::lock_guard lock(mutex_);
  gone = takeOut(registrations_, [&](const auto& r) {
    if (r->observerKey != observer.get()) return false;
    if (!name.isNil() && (r->anyName || r->name != name.str())) return false;
    if (object.get() && r->senderKey != object.get()) return false;
    r->removed.store(true, std::memory_order_release);
    return true;
  });
}

void NSNotificationCenter::postNotification(const std::shared_ptr<NSNotification>& notification) {
  if (!notification || !notification->name()) return;
  std::vector<std::shared_ptr<Registration>> targets, gone;
  {
    std::lock_guard lock(mutex_);
    gone = takeOut(registrations_, [](const auto& r) { return r->observer.expired(); });
    for (const auto& r : registrations_)
      if (r->matches(*notification)) targets.push_back(r);
  }
  // Called without the lock: an observer may add, remove or post.
  for (const auto& r : targets) {
    if (r->removed.load(std::memory_order_acquire)) continue;
    id observer = r->observer.lock();  // held through the call
    if (!observer) continue;
    r->selector(observer.get(), notification);
  }
}

void NSNotificationCenter::postNotificationName(NSStringArg name, const id& object) {
  postNotification(NSNotification::notificationWithName(std::move(name), object));
}

void NSNotificationCenter::postNotificationName(NSStringArg name, const id& object,
                                                const std::shared_ptr<NSDictionary>& userInfo) {
  postNotification(NSNotification::notificationWithName(std::move(name), object, userInfo));
}
