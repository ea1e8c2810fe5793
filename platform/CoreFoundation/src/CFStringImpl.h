// The string object: UTF-8 text with its UTF-16 length cached.
#ifndef KANTORIX_CF_STRING_IMPL_H
#define KANTORIX_CF_STRING_IMPL_H

#include <CoreFoundation/CFString.h>

#include "CFObject.h"

#include <string>
#include <string_view>

struct __CFString : kx::cf::Object {
  explicit __CFString(std::string utf8, bool isMutable = false);
  bool equals(const Object& other) const override;
  CFHashCode hash() const override;
  std::string describe() const override { return text; }
  void set(std::string utf8);

  std::string text;
  CFIndex utf16Length = 0;
  bool isMutable = false;
};

namespace kx::cf {

// False unless the bytes are well-formed UTF-8 (no overlongs, surrogates or values above
// U+10FFFF).
bool isValidUTF8(std::string_view bytes);
CFIndex utf16LengthOf(std::string_view utf8);
// +1 string; the text must be valid UTF-8.
CFStringRef makeString(std::string utf8);
inline const __CFString* str(CFStringRef s, const char* caller) {
  return as<const __CFString>(s, kTypeString, caller);
}
// "" for NULL or a non-string.
const std::string& textOf(CFStringRef s);
std::string formatString(const char* format, va_list args);

}  // namespace kx::cf

#endif
