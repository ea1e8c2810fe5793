/*
 * Boxes C numbers in one of four kinds and converts them back on request. Real keeps its value in
 * real_; the others share the signed 64-bit integer_, where Unsigned is stored as a bit pattern
 * and cast back when read. Equality and hashing work across kinds, so the two must be changed
 * together.
 */
#include <Foundation/NSValue.h>

#include <Foundation/NSString.h>

#include <cmath>
#include <limits>

namespace {
using Kind = NSNumber::Kind;

// Cocoa converts with C's rules; a NaN or out-of-range double gives 0 or the limit here
// instead of undefined behaviour.
template <class T>
T clampedFromDouble(double v) {
  // NaN must go first: it fails both comparisons below and would reach the cast.
  if (std::isnan(v)) return 0;
  // For int, 3e9 gives 2147483647 and -2.7 gives -2.
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  if (v <= static_cast<double>(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
  return static_cast<T>(v);
}
}  // namespace

std::shared_ptr<NSNumber> NSNumber::numberWithBool(BOOL v) {
  return alloc<NSNumber>(Kind::Bool, v ? 1 : 0, 0.0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithInt(int v) { return alloc<NSNumber>(Kind::Integer, v, 0.0); }
// Every 32-bit unsigned value fits the signed 64-bit field, so Integer will do.
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedInt(unsigned v) {
  return alloc<NSNumber>(Kind::Integer, v, 0.0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithLong(long v) { return alloc<NSNumber>(Kind::Integer, v, 0.0); }
std::shared_ptr<NSNumber> NSNumber::numberWithLongLong(long long v) {
  return alloc<NSNumber>(Kind::Integer, v, 0.0);
}
// 2^64-1 is stored as -1; the kind tells readers to undo that.
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedLongLong(unsigned long long v) {
  return alloc<NSNumber>(Kind::Unsigned, static_cast<std::int64_t>(v), 0.0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithInteger(NSInteger v) {
  return alloc<NSNumber>(Kind::Integer, v, 0.0);
}
std::shared_ptr<NSNumber> NSNumber::numberWithUnsignedInteger(NSUInteger v) {
  return numberWithUnsignedLongLong(v);
}
std::shared_ptr<NSNumber> NSNumber::numberWithFloat(float v) { return alloc<NSNumber>(Kind::Real, 0, v); }
std::shared_ptr<NSNumber> NSNumber::numberWithDouble(double v) { return alloc<NSNumber>(Kind::Real, 0, v); }

// NaN differs from 0, so it counts as YES.
BOOL NSNumber::boolValue() const { return kind_ == Kind::Real ? real_ != 0 : integer_ != 0; }

int NSNumber::intValue() const {
  if (kind_ == Kind::Real) return clampedFromDouble<int>(real_);
  return static_cast<int>(integer_);  // truncates like a C cast, as Cocoa does
}

unsigned NSNumber::unsignedIntValue() const {
  if (kind_ == Kind::Real) return clampedFromDouble<unsigned>(real_);
  return static_cast<unsigned>(integer_);
}

long long NSNumber::longLongValue() const {
  if (kind_ == Kind::Real) return clampedFromDouble<long long>(real_);
  return integer_;
}

// Integer -1 wraps to 2^64-1, while Real -1.0 is clamped to 0.
unsigned long long NSNumber::unsignedLongLongValue() const {
  if (kind_ == Kind::Real) return clampedFromDouble<unsigned long long>(real_);
  return static_cast<unsigned long long>(integer_);
}

double NSNumber::doubleValue() const {
  switch (kind_) {
    case Kind::Real:
      return real_;
    case Kind::Unsigned:
      return static_cast<double>(static_cast<std::uint64_t>(integer_));
    default:
      return static_cast<double>(integer_);
  }
}

bool NSNumber::isEqual(const NSObject* other) const {
  auto* n = dynamic_cast<const NSNumber*>(other);
  if (!n) return false;
  bool realA = kind_ == Kind::Real, realB = n->kind_ == Kind::Real;
  if (realA || realB) {
    // One Real operand makes this a comparison of doubles, so Integer 1 equals Real 1.0.
    double a = doubleValue(), b = n->doubleValue();
    return a == b || (std::isnan(a) && std::isnan(b));
  }
  // Integer -1 and Unsigned 2^64-1 have the same bits; only the sign test tells them apart.
  bool negA = kind_ != Kind::Unsigned && integer_ < 0, negB = n->kind_ != Kind::Unsigned && n->integer_ < 0;
  return negA == negB && integer_ == n->integer_;
}

// Equal numbers of different kinds must hash alike, hence the common double. 2^53 and 2^53+1
// collide, but isEqual separates them.
std::size_t NSNumber::hash() const {
  double d = doubleValue();
  if (std::isnan(d)) return 0x7ff8;
  return std::hash<double>()(d);
}

std::string NSNumber::description() const {
  switch (kind_) {
    case Kind::Bool:
    case Kind::Integer:
      return std::to_string(integer_);
    case Kind::Unsigned:
      return std::to_string(static_cast<std::uint64_t>(integer_));
    case Kind::Real:
      // 17 significant digits are enough to read the same double back; 0.1 prints as
      // 0.10000000000000001.
      return NSFormat("%.17g", real_);
  }
  return {};
}
