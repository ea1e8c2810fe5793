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

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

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
  virtual std::string description() const;

  // A strong reference to this object; valid once the object is owned by a shared_ptr.
  id self() { return shared_from_this(); }
  template <class T>
  std::shared_ptr<T> selfAs() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
};

// Declares the registered class name of a class inside its body.
#define KX_CLASS_NAME(Name)                                  \
 public:                                                     \
  static constexpr const char* kClassName = #Name;           \
  const char* className() const override { return #Name; }  \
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
