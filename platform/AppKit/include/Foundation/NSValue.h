// Numbers in objects: what property lists, attribute dictionaries and user info carry.
#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>
#include <string>

class NSNumber : public NSObject {
  KX_CLASS_NAME(NSNumber)

 public:
  enum class Kind { Bool, Integer, Unsigned, Real };

  NSNumber(Kind kind, std::int64_t integer, double real) : kind_(kind), integer_(integer), real_(real) {}

  static std::shared_ptr<NSNumber> numberWithBool(BOOL value);
  static std::shared_ptr<NSNumber> numberWithInt(int value);
  static std::shared_ptr<NSNumber> numberWithUnsignedInt(unsigned value);
  static std::shared_ptr<NSNumber> numberWithLong(long value);
  static std::shared_ptr<NSNumber> numberWithLongLong(long long value);
  static std::shared_ptr<NSNumber> numberWithUnsignedLongLong(unsigned long long value);
  static std::shared_ptr<NSNumber> numberWithInteger(NSInteger value);
  static std::shared_ptr<NSNumber> numberWithUnsignedInteger(NSUInteger value);
  static std::shared_ptr<NSNumber> numberWithFloat(float value);
  static std::shared_ptr<NSNumber> numberWithDouble(double value);

  Kind kind() const { return kind_; }
  BOOL boolValue() const;
  int intValue() const;
  unsigned unsignedIntValue() const;
  long long longLongValue() const;
  NSInteger integerValue() const { return static_cast<NSInteger>(longLongValue()); }
  unsigned long long unsignedLongLongValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }
  double doubleValue() const;

  // Numbers are equal when their values are (YES equals 1); NaN equals NaN, as in Cocoa.
  bool isEqual(const NSObject* other) const override;
  std::size_t hash() const override;
  std::string description() const override;

 private:
  Kind kind_;
  std::int64_t integer_;  // Bool, Integer and Unsigned (two's complement bits)
  double real_;           // Real
};
