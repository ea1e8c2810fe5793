/*
 * Stores a number either as a signed 64-bit integer or as a double, with a flag saying which, and
 * exposes it and the two boolean constants through a C interface. Requested types are first
 * reduced to a canonical kind, which fixes how many bytes are copied from or to the caller's
 * buffer. Creation widens the value into the wide field; reading narrows it again and reports
 * whether it survived unchanged. Object pointers pass a type check first, so NULL or a foreign
 * object gives a neutral result instead of a crash.
 */
#include "CFValueTypes.h"

#include <CoreFoundation/KXCLocale.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace kx::cf;

static __CFBoolean gTrue(true);
static __CFBoolean gFalse(false);

extern "C" {
const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
}

// The cast is unchecked, so other must already be known to be a number.
bool __CFNumber::equals(const Object& other) const {
  const auto& o = static_cast<const __CFNumber&>(other);
  // Two integers are compared as integers because doubles would merge neighbours: 2^53 and 2^53 +
  // 1 are the same double.
  if (!isFloat && !o.isFloat) return integer == o.integer;
  // NaN differs from itself under ==, so without this line a NaN number would not equal itself.
  if (std::isnan(asDouble()) && std::isnan(o.asDouble())) return true;
  return asDouble() == o.asDouble();
}

CFHashCode __CFNumber::hash() const {
  // Equal numbers of different kinds (3 and 3.0) must hash alike.
  double d = asDouble();
  // Integral doubles take the integer path: 3.0 hashes to 3, and -0.0 to 0 just as 0 does. A
  // fraction such as 2.5 has no integer equal and is hashed by its bit pattern.
  if (!isFloat || d == std::floor(d))
    return static_cast<CFHashCode>(isFloat ? static_cast<SInt64>(d) : integer);
  CFHashCode h;
  std::memcpy(&h, &d, sizeof h);
  return h;
}

std::string __CFNumber::describe() const {
  char buf[64];
  // The decimal separator printf writes depends on the locale, so this scope must be entered
  // before the formatting and last through it. Seventeen significant digits are enough to read the
  // same double back; 0.1 prints as 0.10000000000000001.
  KXCLocaleScope cLocale;
  if (isFloat)
    std::snprintf(buf, sizeof buf, "%.17g", real);
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(integer));
  return buf;
}

namespace {

// Canonical kind and byte size of a requested type; false for an unknown type.
bool canonical(CFNumberType type, CFNumberType* kind, size_t* size) {
  // Aliases collapse into six kinds, so later switches need no alias cases and can leave their
  // last kind to default. The sizes are a contract with callers: a Long or CFIndex variable must
  // really be 8 bytes wide. On false the outputs stay unset.
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      *kind = kCFNumberSInt8Type;
      *size = 1;
      return true;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      *kind = kCFNumberSInt16Type;
      *size = 2;
      return true;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      *kind = kCFNumberSInt32Type;
      *size = 4;
      return true;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      *kind = kCFNumberSInt64Type;
      *size = 8;
      return true;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      *kind = kCFNumberFloat32Type;
      *size = 4;
      return true;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      *kind = kCFNumberFloat64Type;
      *size = 8;
      return true;
    default:
      return false;
  }
}

// Keeps the low bytes when v does not fit, and writes them even then: 300 stored as SInt8 becomes
// 44 and returns false, because widening 44 does not give 300 back.
template <typename T>
bool storeInteger(SInt64 v, void* out) {
  T t = static_cast<T>(v);
  std::memcpy(out, &t, sizeof t);
  return static_cast<SInt64>(t) == v;
}

// Unlike storeInteger, this clamps: for SInt8, 300.0 stores 127 and returns false, 127.0 stores
// 127 and returns true, and 2.7 stores 2 and returns false.
template <typename T>
bool storeFromDouble(double d, void* out) {
  // Out-of-range and NaN values saturate instead of invoking undefined conversion.
  T t;
  bool exact;
  if (std::isnan(d)) {
    t = 0;
    exact = false;
  } else if (d <= static_cast<double>(std::numeric_limits<T>::min())) {
    t = std::numeric_limits<T>::min();
    exact = d == static_cast<double>(t);
  } else if (d >= static_cast<double>(std::numeric_limits<T>::max())) {
    t = std::numeric_limits<T>::max();
    // The SInt64 maximum, 2^63 - 1, rounds up to 2^63 as a double. An input of 2^63 would
    // therefore look like an exact match; the second test rules that out.
    exact = d == static_cast<double>(t) && static_cast<double>(t) != std::ldexp(1.0, 63);
  } else {
    t = static_cast<T>(d);
    exact = static_cast<double>(t) == d;
  }
  std::memcpy(out, &t, sizeof t);
  return exact;
}

}  // namespace

extern "C" {

CFTypeID CFBooleanGetTypeID(void) { return kTypeBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const __CFBoolean* b = as<const __CFBoolean>(boolean, kTypeBoolean, "CFBooleanGetValue");
  return b && b->value;
}

CFTypeID CFNumberGetTypeID(void) { return kTypeNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  CFNumberType kind;
  size_t size;
  // Checked before allocating, so a refusal has nothing to release.
  if (!valuePtr || !canonical(theType, &kind, &size)) return nullptr;
  auto* n = new __CFNumber;
  // The canonical kind is kept, not the requested type: a number created as an Int reports SInt32
  // from CFNumberGetType.
  n->kind = kind;
  switch (kind) {
    case kCFNumberSInt8Type: {
      SInt8 v;
      // Copying bytes puts no alignment demand on the caller's pointer; the assignment that
      // follows sign-extends, so the byte 0xFF becomes -1.
      std::memcpy(&v, valuePtr, 1);
      n->integer = v;
      break;
    }
    case kCFNumberSInt16Type: {
      SInt16 v;
      std::memcpy(&v, valuePtr, 2);
      n->integer = v;
      break;
    }
    case kCFNumberSInt32Type: {
      SInt32 v;
      std::memcpy(&v, valuePtr, 4);
      n->integer = v;
      break;
    }
    case kCFNumberSInt64Type: {
      SInt64 v;
      std::memcpy(&v, valuePtr, 8);
      n->integer = v;
      break;
    }
    case kCFNumberFloat32Type: {
      Float32 v;
      std::memcpy(&v, valuePtr, 4);
      n->real = v;
      n->isFloat = true;
      break;
    }
    default: {
      Float64 v;
      std::memcpy(&v, valuePtr, 8);
      n->real = v;
      n->isFloat = true;
      break;
    }
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  const __CFNumber* n = as<const __CFNumber>(number, kTypeNumber, "CFNumberGetType");
  return n ? n->kind : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  CFNumberType kind;
  size_t size;
  // For NULL or a wrong object the type is 0, which canonical refuses, giving size 0.
  return canonical(CFNumberGetType(number), &kind, &size) ? static_cast<CFIndex>(size) : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  const __CFNumber* n = as<const __CFNumber>(number, kTypeNumber, "CFNumberIsFloatType");
  return n && n->isFloat;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  const __CFNumber* n = as<const __CFNumber>(number, kTypeNumber, "CFNumberGetValue");
  CFNumberType kind;
  size_t size;
  // This is the one failure that leaves the buffer untouched. Past this point a value is written
  // even when the result is false, which then means it was changed by conversion.
  if (!n || !valuePtr || !canonical(theType, &kind, &size)) return false;
  if (kind == kCFNumberFloat32Type) {
    Float32 v = static_cast<Float32>(n->asDouble());
    std::memcpy(valuePtr, &v, sizeof v);
    // NaN counts as a success although it never compares equal. The integer 16777217 becomes
    // 16777216 here and returns false.
    return std::isnan(v) || static_cast<double>(v) == n->asDouble();
  }
  if (kind == kCFNumberFloat64Type) {
    Float64 v = n->asDouble();
    std::memcpy(valuePtr, &v, sizeof v);
    // Integers above 2^53 lose precision as doubles.
    return n->isFloat || (std::fabs(v) < 9.2e18 && static_cast<SInt64>(v) == n->integer);
  }
  if (n->isFloat) {
    switch (kind) {
      case kCFNumberSInt8Type:
        return storeFromDouble<SInt8>(n->real, valuePtr);
      case kCFNumberSInt16Type:
        return storeFromDouble<SInt16>(n->real, valuePtr);
      case kCFNumberSInt32Type:
        return storeFromDouble<SInt32>(n->real, valuePtr);
      default:
        return storeFromDouble<SInt64>(n->real, valuePtr);
    }
  }
  switch (kind) {
    case kCFNumberSInt8Type:
      return storeInteger<SInt8>(n->integer, valuePtr);
    case kCFNumberSInt16Type:
      return storeInteger<SInt16>(n->integer, valuePtr);
    case kCFNumberSInt32Type:
      return storeInteger<SInt32>(n->integer, valuePtr);
    default:
      return storeInteger<SInt64>(n->integer, valuePtr);
  }
}

CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void*) {
  const __CFNumber* x = as<const __CFNumber>(a, kTypeNumber, "CFNumberCompare");
  const __CFNumber* y = as<const __CFNumber>(b, kTypeNumber, "CFNumberCompare");
  if (!x || !y) return kCFCompareEqualTo;
  if (!x->isFloat && !y->isFloat)
    return x->integer < y->integer ? kCFCompareLessThan
                                   : (x->integer > y->integer ? kCFCompareGreaterThan : kCFCompareEqualTo);
  const double p = x->asDouble(), q = y->asDouble();
  return p < q ? kCFCompareLessThan : (p > q ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

}  // extern "C"
