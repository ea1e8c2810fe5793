// The object model behind every CFTypeRef: an atomic reference count, a type ID and
// virtual equality, hashing and description. Internal to the library.
#ifndef KANTORIX_CF_OBJECT_H
#define KANTORIX_CF_OBJECT_H

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace kx::cf {

enum TypeID : CFTypeID {
  kTypeNone = 0,
  kTypeString = 7,
  kTypeBoolean,
  kTypeNumber,
  kTypeData,
  kTypeArray,
  kTypeDictionary,
  kTypeDate,
  kTypeError,
  kTypeURL,
  kTypeBundle,
  kTypeRunLoop,
  kTypeRunLoopSource,
  kTypeRunLoopObserver,
  kTypeRunLoopTimer,
};

class Object {
 public:
  explicit Object(CFTypeID type) : type_(type) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  CFTypeID type() const { return type_; }
  virtual bool equals(const Object& other) const { return this == &other; }
  virtual CFHashCode hash() const { return reinterpret_cast<CFHashCode>(this) >> 4; }
  virtual std::string describe() const;

  void retain() const {
    if (!immortal_) refs_.fetch_add(1, std::memory_order_relaxed);
  }
  // True when this was the last reference.
  bool releaseLast() const {
    if (immortal_) return false;
    return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  CFIndex retainCount() const { return immortal_ ? 0x7fffffff : refs_.load(std::memory_order_relaxed); }
  // Constants and process-lifetime singletons ignore retain and release.
  void makeImmortal() { immortal_ = true; }

 private:
  CFTypeID type_;
  bool immortal_ = false;
  mutable std::atomic<CFIndex> refs_{1};
};

inline const Object* obj(CFTypeRef ref) { return static_cast<const Object*>(ref); }

// Type-checked downcast: nullptr (and a log line naming the caller) for NULL or another type.
template <typename T>
T* as(CFTypeRef ref, CFTypeID type, const char* caller) {
  if (!ref) return nullptr;
  const Object* o = obj(ref);
  if (o->type() != type) {
    std::fprintf(stderr, "CoreFoundation: %s: wrong object type %lu (expected %lu)\n", caller,
                 static_cast<unsigned long>(o->type()), static_cast<unsigned long>(type));
    return nullptr;
  }
  return const_cast<T*>(static_cast<const T*>(o));
}

std::string describe(CFTypeRef ref);
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kx::cf

#endif
