// Strings: immutable UTF-8 text in an object, printf-style formatting with the two Cocoa
// conversions %@ (an object's description) and %C (one UTF-16 code unit, written as UTF-8).
#pragma once

#include <Foundation/NSObject.h>

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class NSString;
using unichar = std::uint16_t;

// A string argument: a literal, a std::string, a string_view or an NSString. Some methods
// give nil a meaning ("any name"); the others treat nil as the empty string.
class NSStringArg {
 public:
  NSStringArg(std::nullptr_t) : isNil_(true) {}
  NSStringArg(const char* text) : text_(text ? text : ""), isNil_(text == nullptr) {}
  NSStringArg(std::string_view text) : text_(text) {}
  NSStringArg(const std::string& text) : text_(text) {}
  NSStringArg(std::string&& text) : text_(std::move(text)) {}
  template <class T>
  requires std::derived_from<T, NSString> NSStringArg(const std::shared_ptr<T>& string);

  bool isNil() const { return isNil_; }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  bool isNil_ = false;
};

// One argument of a formatted string, as the format's conversions read it.
class NSFormatArgument {
 public:
  enum class Kind { Signed, Unsigned, Double, Text, Object, Pointer };

  template <class T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T>) NSFormatArgument(T value)
      : kind_(Kind::Signed), signed_(value) {}
  template <class T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T>) NSFormatArgument(T value)
      : kind_(Kind::Unsigned), unsigned_(value) {}
  NSFormatArgument(bool value) : kind_(Kind::Signed), signed_(value ? 1 : 0) {}
  template <class T>
  requires std::is_enum_v<T> NSFormatArgument(T value)
      : NSFormatArgument(static_cast<std::underlying_type_t<T>>(value)) {}
  NSFormatArgument(double value) : kind_(Kind::Double), double_(value) {}
  NSFormatArgument(float value) : kind_(Kind::Double), double_(value) {}
  NSFormatArgument(long double value) : kind_(Kind::Double), double_(static_cast<double>(value)) {}
  NSFormatArgument(const char* text) : kind_(Kind::Text), text_(text ? text : "(null)") {}
  NSFormatArgument(char* text) : NSFormatArgument(static_cast<const char*>(text)) {}
  NSFormatArgument(const std::string& text) : kind_(Kind::Text), text_(text) {}
  NSFormatArgument(std::string_view text) : kind_(Kind::Text), text_(text) {}
  NSFormatArgument(const NSObject* object) : kind_(Kind::Object), object_(object) {}
  template <class T>
  requires std::derived_from<T, NSObject> NSFormatArgument(T* object)
      : kind_(Kind::Object), object_(object) {}
  template <class T>
  requires std::derived_from<T, NSObject> NSFormatArgument(const std::shared_ptr<T>& object)
      : kind_(Kind::Object), object_(object.get()) {}
  NSFormatArgument(std::nullptr_t) : kind_(Kind::Object) {}
  NSFormatArgument(const void* pointer) : kind_(Kind::Pointer), pointer_(pointer) {}

  Kind kind() const { return kind_; }
  long long asSigned() const;
  unsigned long long asUnsigned() const;
  double asDouble() const;
  std::string_view asText() const;
  const NSObject* asObject() const { return object_; }
  const void* asPointer() const;

 private:
  Kind kind_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double double_ = 0;
  std::string_view text_;
  const NSObject* object_ = nullptr;
  const void* pointer_ = nullptr;
};

// Formats like printf, plus %@ (description of an object, "(null)" for nil) and %C (a
// UTF-16 code unit, e.g. 0x266F for the sharp sign). Length modifiers are accepted and
// ignored (the argument's own type decides); a conversion without an argument, or with an
// argument of the wrong kind, writes what it can ("(null)", 0) rather than failing.
std::string NSFormatString(std::string_view format, std::span<const NSFormatArgument> arguments);

template <class... Args>
std::string NSFormat(std::string_view format, const Args&... args) {
  const NSFormatArgument list[sizeof...(Args) + 1] = {NSFormatArgument(args)..., NSFormatArgument(nullptr)};
  return NSFormatString(format, std::span<const NSFormatArgument>(list, sizeof...(Args)));
}

class NSString : public NSObject {
  KX_CLASS_NAME(NSString)

 public:
  NSString() = default;
  explicit NSString(std::string utf8) : text_(std::move(utf8)) {}

  static std::shared_ptr<NSString> string();
  // nil for a null pointer or bytes that are not valid UTF-8.
  static std::shared_ptr<NSString> stringWithUTF8String(const char* text);
  static std::shared_ptr<NSString> stringWithString(NSStringArg text);
  // nil for characters that are not valid UTF-16 (an unpaired surrogate).
  static std::shared_ptr<NSString> stringWithCharacters(const unichar* characters, NSUInteger length);
  template <class... Args>
  static std::shared_ptr<NSString> stringWithFormat(std::string_view format, const Args&... args) {
    return alloc<NSString>(NSFormat(format, args...));
  }

  const char* UTF8String() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  // In UTF-16 code units, as Cocoa counts.
  NSUInteger length() const;

  BOOL isEqualToString(NSStringArg other) const { return text_ == other.str(); }
  BOOL hasPrefix(NSStringArg prefix) const;
  BOOL hasSuffix(NSStringArg suffix) const;
  std::shared_ptr<NSString> stringByAppendingString(NSStringArg other) const;
  // Leading whitespace, then a number; 0 when there is none.
  int intValue() const;
  double doubleValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }

  // Paths ("/" separated).
  std::shared_ptr<NSString> lastPathComponent() const;
  std::shared_ptr<NSString> pathExtension() const;
  std::shared_ptr<NSString> stringByDeletingLastPathComponent() const;
  std::shared_ptr<NSString> stringByDeletingPathExtension() const;
  std::shared_ptr<NSString> stringByAppendingPathComponent(NSStringArg component) const;
  std::shared_ptr<NSString> stringByAppendingPathExtension(NSStringArg extension) const;

  std::string description() const override { return text_; }
  bool isEqual(const NSObject* other) const override;
  std::size_t hash() const override { return std::hash<std::string>()(text_); }

 private:
  std::string text_;
};

using NSStringRef = std::shared_ptr<NSString>;

template <class T>
requires std::derived_from<T, NSString> NSStringArg::NSStringArg(const std::shared_ptr<T>& string)
    : text_(string ? string->str() : std::string()), isNil_(!string) {}

// Strings compare by contents, never by address: `notification->name() == name` reads as
// it would in Objective-C with isEqualToString:. A nil string equals only nil.
inline bool operator==(const std::shared_ptr<NSString>& a, const std::shared_ptr<NSString>& b) {
  if (!a || !b) return !a && !b;
  return a->str() == b->str();
}
inline bool operator==(const std::shared_ptr<NSString>& a, std::string_view b) { return a && a->str() == b; }
inline bool operator==(const std::shared_ptr<NSString>& a, const char* b) { return a && b && a->str() == b; }

// An NSString from a literal: NSStr("KantorixUI").
inline std::shared_ptr<NSString> NSStr(std::string_view text) {
  return NSObject::alloc<NSString>(std::string(text));
}
