// The object model of the Foundation stand-in.
//
// Objects derive from NSObject and live in std::shared_ptr: a retain is a strong reference,
// dealloc is the destructor. An init method is a virtual member called on a freshly made
// object, so that it may hand out strong references to itself (a timer target, an observer):
//
//     auto view = NSObject::alloc<MyView>()->initWithFrame(frame);   // nil when init fails
//
// A selector (SEL) is a name plus a callable that sends the message to a target with at most
// one object argument. Classes that a nib may create, or whose outlets and actions a nib
// connects by name, are entered in the class registry (NSClassRegistry.h).
#pragma once

#include <Foundation/NSObjCRuntime.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

class NSArray;
class NSObject;

// Who a message is about, for the calls that compare objects by identity (removing an
// observer, cancelling performs): a raw pointer, a shared_ptr or nil. It never owns, so it
// may be given from a destructor, where no shared_ptr to the object can be made.
class NSObjectIdentity {
 public:
  NSObjectIdentity(std::nullptr_t = nullptr) {}
  NSObjectIdentity(const NSObject* object) : object_(object) {}
  template <class T>
  NSObjectIdentity(const std::shared_ptr<T>& object) : object_(object.get()) {}
  const NSObject* get() const { return object_; }
  bool operator==(const NSObjectIdentity&) const = default;

 private:
  const NSObject* object_ = nullptr;
};

class SEL;

class NSObject : public std::enable_shared_from_this<NSObject> {
 public:
  NSObject() = default;
  virtual ~NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  template <class T, class... Args>
  static std::shared_ptr<T> alloc(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }

  // The class name under which the object's class is registered ("NSObject" by default).
  virtual const char* className() const { return "NSObject"; }
  // "<ClassName: 0x...>" unless a class says something better (strings, numbers, ...).
  virtual std::string description() const;
  // Identity unless a value class compares contents (strings, numbers, data, ...).
  virtual bool isEqual(const NSObject* other) const { return this == other; }
  virtual std::size_t hash() const { return std::hash<const void*>()(this); }

  // ---- Perform requests (NSRunLoop.h explains modes and delivery order) ----
  // Each returns NO, logs one line and queues nothing for a refused request: an invalid
  // selector, an object not owned by a shared_ptr, an empty mode list.

  // -performSelector:withObject: : sends the message now, on the calling thread.
  BOOL performSelector(const SEL& selector, const id& argument = nil);
  // -performSelector:withObject:afterDelay:inModes: : a one-shot timer on the current
  // thread's run loop in each of the modes (the default mode without a list). The request
  // holds this object and the argument until it has run or is cancelled. A delay that is
  // negative or NaN counts as 0. [thread of the run loop]
  BOOL performSelector(const SEL& selector, const id& argument, NSTimeInterval delay);
  BOOL performSelector(const SEL& selector, const id& argument, NSTimeInterval delay,
                       const std::shared_ptr<NSArray>& modes);
  // Cancels the current run loop's delayed performs of `target` (all of them, or those
  // with the selector's name and that very argument object, nil matching only nil).
  static void cancelPreviousPerformRequestsWithTarget(NSObjectIdentity target);
  static void cancelPreviousPerformRequestsWithTarget(NSObjectIdentity target, const SEL& selector,
                                                      NSObjectIdentity argument);

  // -performSelectorOnMainThread:withObject:waitUntilDone:modes: [any thread, render thread
  // included: the hand-off takes no lock]. Delivered on the main run loop, in the order of
  // the calls, while it runs in one of the modes (the common modes without a list); holds
  // this object and the argument until delivery. waitUntilDone YES on the main thread sends
  // the message at once; on another thread it blocks until the main thread has sent it.
  BOOL performSelectorOnMainThread(const SEL& selector, const id& argument, BOOL waitUntilDone);
  BOOL performSelectorOnMainThread(const SEL& selector, const id& argument, BOOL waitUntilDone,
                                   const std::shared_ptr<NSArray>& modes);

  // A strong reference to this object; valid once the object is owned by a shared_ptr.
  id self() { return shared_from_this(); }
  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
};

// Declares the registered class name of a class inside its body.
#define KX_CLASS_NAME(Name)                                \
 public:                                                   \
  static constexpr const char* kClassName = #Name;         \
  const char* className() const override { return #Name; } \
                                                           \
 private:

// A message name and how to send it. Two selectors are equal when their names are.
class SEL {
 public:
  using Imp = std::function<void(NSObject* target, const id& argument)>;

  SEL() = default;
  SEL(std::string name, Imp imp) : name_(std::move(name)), imp_(std::move(imp)) {}

  const std::string& name() const { return name_; }
  explicit operator bool() const { return static_cast<bool>(imp_); }
  bool operator==(const SEL& other) const { return name_ == other.name_; }

  // Sends the message; a target of the wrong class, or a null target, receives nothing.
  void operator()(NSObject* target, const id& argument = nil) const {
    if (target && imp_) imp_(target, argument);
  }

 private:
  std::string name_;
  Imp imp_;
};

namespace kx_detail {
template <class T>
struct ArgumentOf;
template <class T>
struct ArgumentOf<std::shared_ptr<T>> {
  using type = T;
};
}  // namespace kx_detail

// A selector for a member function taking nothing, or one object argument given as a
// shared_ptr (by value or const reference) or as a plain pointer to an object:
//     makeSelector("checkStream", &KantorixCocoaUIView::checkStream)
//     makeSelector("iaMatrixChanged:", &KantorixCocoaUIView::iaMatrixChanged)
// An argument of another class than the method takes arrives as nil.
template <class C>
SEL makeSelector(std::string name, void (C::*method)()) {
  return SEL(std::move(name), [method](NSObject* target, const id&) {
    if (auto* self = dynamic_cast<C*>(target)) (self->*method)();
  });
}

template <class C, class P>
SEL makeSelector(std::string name, void (C::*method)(P)) {
  return SEL(std::move(name), [method](NSObject* target, const id& argument) {
    auto* self = dynamic_cast<C*>(target);
    if (!self) return;
    using Plain = std::remove_cv_t<std::remove_reference_t<P>>;
    if constexpr (std::is_pointer_v<Plain>) {
      using T = std::remove_pointer_t<Plain>;
      (self->*method)(dynamic_cast<T*>(argument.get()));
    } else {
      using T = typename kx_detail::ArgumentOf<Plain>::type;
      (self->*method)(std::dynamic_pointer_cast<T>(argument));
    }
  });
}
