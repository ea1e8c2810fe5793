// C++ conveniences over the C API (ours).
#ifndef KANTORIX_CF_HELPERS_H
#define KANTORIX_CF_HELPERS_H

#ifndef __cplusplus
#error "CFHelpers.h is C++ only"
#endif

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include <utility>

// The string's UTF-8 contents; "" for NULL.
CF_EXPORT std::string KXStringFromCF(CFStringRef str);
// A new string (+1) from UTF-8; NULL when the bytes are not valid UTF-8.
CF_EXPORT CFStringRef KXStringCreateFromUTF8(const std::string& text);

// Owns one reference: adopts a +1 reference (a Create/Copy result) and releases it when
// destroyed. Use CFRef<T>::retain for a reference the holder does not own (a Get result).
template <typename T>
class CFRef {
 public:
  CFRef() noexcept = default;
  explicit CFRef(T ref) noexcept : ref_(ref) {}
  CFRef(const CFRef& other) noexcept : ref_(other.ref_) {
    if (ref_) CFRetain(ref_);
  }
  CFRef(CFRef&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CFRef& operator=(CFRef other) noexcept {
    std::swap(ref_, other.ref_);
    return *this;
  }
  ~CFRef() {
    if (ref_) CFRelease(ref_);
  }

  static CFRef retain(T ref) noexcept {
    if (ref) CFRetain(ref);
    return CFRef(ref);
  }

  T get() const noexcept { return ref_; }
  explicit operator bool() const noexcept { return ref_ != nullptr; }
  // Gives up ownership: the caller now owns the reference.
  T release() noexcept { return std::exchange(ref_, nullptr); }
  void reset(T ref = nullptr) noexcept { CFRef(ref).swap(*this); }
  void swap(CFRef& other) noexcept { std::swap(ref_, other.ref_); }
  // For out-parameters such as CFErrorRef*: releases the current value first.
  T* adopt() noexcept {
    reset();
    return &ref_;
  }

 private:
  T ref_ = nullptr;
};

#endif
