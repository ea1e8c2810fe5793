// Points in time, in seconds since the reference date (2001-01-01 UTC), the clock of the
// run loop's timers (CFAbsoluteTimeGetCurrent).
#pragma once

#include <Foundation/NSObject.h>

#include <memory>
#include <string>

class NSDate : public NSObject {
  KX_CLASS_NAME(NSDate)

 public:
  explicit NSDate(NSTimeInterval sinceReferenceDate) : time_(sinceReferenceDate) {}

  static std::shared_ptr<NSDate> date();
  // NaN counts as 0.
  static std::shared_ptr<NSDate> dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
  static std::shared_ptr<NSDate> dateWithTimeIntervalSinceReferenceDate(NSTimeInterval seconds);
  // Year 4001 and year 1, as in Cocoa.
  static std::shared_ptr<NSDate> distantFuture();
  static std::shared_ptr<NSDate> distantPast();

  NSTimeInterval timeIntervalSinceReferenceDate() const { return time_; }
  NSTimeInterval timeIntervalSinceNow() const;
  NSTimeInterval timeIntervalSinceDate(const std::shared_ptr<NSDate>& other) const;

  bool isEqual(const NSObject* other) const override;
  std::string description() const override;

 private:
  NSTimeInterval time_;
};
