// Number, boolean, data, date and error objects.
#ifndef KANTORIX_CF_VALUE_TYPES_H
#define KANTORIX_CF_VALUE_TYPES_H

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFNumber.h>

#include "CFObject.h"

#include <vector>

struct __CFBoolean : kx::cf::Object {
  // Each boolean is made immortal as it is built, so retain and release calls do not decide its
  // lifetime.
  explicit __CFBoolean(bool v) : Object(kx::cf::kTypeBoolean), value(v) { makeImmortal(); }
  std::string describe() const override { return value ? "true" : "false"; }
  bool value;
};

// isFloat decides which of the two value fields counts: real when set, integer otherwise. Code
// that fills in a number must set the flag and the matching field together.
struct __CFNumber : kx::cf::Object {
  __CFNumber() : Object(kx::cf::kTypeNumber) {}
  bool equals(const Object& other) const override;
  CFHashCode hash() const override;
  std::string describe() const override;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  double asDouble() const { return isFloat ? real : static_cast<double>(integer); }

  CFNumberType kind = kCFNumberSInt32Type;  // canonical: SInt8..SInt64, Float32, Float64
  bool isFloat = false;
  SInt64 integer = 0;
  double real = 0;
};

struct __CFData : kx::cf::Object {
  __CFData(std::vector<UInt8> b, bool mut) : Object(kx::cf::kTypeData), bytes(std::move(b)), isMutable(mut) {}
  // Compares contents only, so mutable and immutable data with the same bytes are equal. The cast
  // requires other to be data already.
  bool equals(const Object& other) const override {
    return bytes == static_cast<const __CFData&>(other).bytes;
  }
  CFHashCode hash() const override;
  std::string describe() const override;
  std::vector<UInt8> bytes;
  bool isMutable;
};

struct __CFDate : kx::cf::Object {
  explicit __CFDate(CFAbsoluteTime t) : Object(kx::cf::kTypeDate), time(t) {}
  bool equals(const Object& other) const override { return time == static_cast<const __CFDate&>(other).time; }
  // Drops the fraction, so 1.2 and 1.9 share the hash 1. Equal times still hash alike, which is
  // what equals needs.
  CFHashCode hash() const override { return static_cast<CFHashCode>(static_cast<SInt64>(time)); }
  std::string describe() const override;
  CFAbsoluteTime time;
};

struct __CFError : kx::cf::Object {
  __CFError() : Object(kx::cf::kTypeError) {}
  ~__CFError() override;
  std::string describe() const override;
  CFStringRef domain = nullptr;
  CFIndex code = 0;
  CFDictionaryRef userInfo = nullptr;
};

namespace kx::cf {
// A +1 error in domain with a description.
CFErrorRef makeError(CFStringRef domain, CFIndex code, const std::string& description);
}  // namespace kx::cf

#endif
