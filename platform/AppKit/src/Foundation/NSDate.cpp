/*
 * Stores a moment as a double, time_, counted in seconds from CoreFoundation's reference date, the
 * start of 2001 in UTC. Creating, comparing and subtracting dates is therefore plain arithmetic,
 * and only the text form converts to Unix time.
 */
#include <Foundation/NSDate.h>

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSString.h>

#include <cmath>
#include <ctime>

namespace {
constexpr NSTimeInterval kDistantFuture = 63113904000.0;  // 4001-01-01
constexpr NSTimeInterval kDistantPast = -63114076800.0;   // 0001-01-01
// NaN would make a date unequal even to itself, because isEqual compares with ==. Infinities pass
// through.
NSTimeInterval orZero(NSTimeInterval t) { return std::isnan(t) ? 0 : t; }
}  // namespace

std::shared_ptr<NSDate> NSDate::date() { return alloc<NSDate>(CFAbsoluteTimeGetCurrent()); }

std::shared_ptr<NSDate> NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval seconds) {
  return alloc<NSDate>(CFAbsoluteTimeGetCurrent() + orZero(seconds));
}

std::shared_ptr<NSDate> NSDate::dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds) {
  return alloc<NSDate>(orZero(seconds));
}

std::shared_ptr<NSDate> NSDate::distantFuture() { return alloc<NSDate>(kDistantFuture); }
std::shared_ptr<NSDate> NSDate::distantPast() { return alloc<NSDate>(kDistantPast); }

NSTimeInterval NSDate::timeIntervalSinceNow() const { return time_ - CFAbsoluteTimeGetCurrent(); }

NSTimeInterval NSDate::timeIntervalSinceDate(const std::shared_ptr<NSDate>& other) const {
  // A nil date counts as the reference date, so the result is then time_ itself.
  return other ? time_ - other->time_ : time_;
}

bool NSDate::isEqual(const NSObject* other) const {
  auto* d = dynamic_cast<const NSDate*>(other);
  return d && d->time_ == time_;
}

std::string NSDate::description() const {
  double unix = time_ + kCFAbsoluteTimeIntervalSince1970;
  // Written as a negated range so that NaN also takes this branch. distantPast is -62135769600 in
  // Unix time, below the lower bound, so it prints as -63114076800.000.
  if (!(unix > -6.2e10 && unix < 2.6e11)) return NSFormat("%.3f", time_);
  // Rounding down matters before 1970: -0.5 becomes -1, the last second of 1969, where a plain
  // cast would give 0.
  std::time_t t = static_cast<std::time_t>(std::floor(unix));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}
