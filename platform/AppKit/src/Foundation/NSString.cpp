/*
 * Strings held as UTF-8 in text_, with conversion from UTF-16, number parsing and path handling.
 * Lengths are counted in UTF-16 units, while searches and comparisons work on the stored bytes.
 * The path methods first drop trailing slashes through one helper, then look for the last slash or
 * dot, and return new strings without touching the file system.
 */
#include <Foundation/NSString.h>
#include <CoreFoundation/KXCLocale.h>

#include "UTF.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

std::shared_ptr<NSString> NSString::string() { return alloc<NSString>(); }

std::shared_ptr<NSString> NSString::stringWithUTF8String(const char* text) {
  if (!text || !kx_utf::isValidUTF8(text)) return nil;
  return alloc<NSString>(std::string(text));
}

std::shared_ptr<NSString> NSString::stringWithString(NSStringArg text) { return alloc<NSString>(text.str()); }

std::shared_ptr<NSString> NSString::stringWithCharacters(const unichar* characters, NSUInteger length) {
  if (!characters && length) return nil;
  std::string utf8;
  // A lower bound only: one unit can need up to three bytes, and the string grows as required.
  utf8.reserve(length);
  for (NSUInteger i = 0; i < length; ++i) {
    char32_t c = characters[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed by a low one; an unpaired half has no valid UTF-8 form,
      // so the whole conversion gives nil.
      if (i + 1 >= length || characters[i + 1] < 0xDC00 || characters[i + 1] > 0xDFFF) return nil;
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment consumes the low
      // half, so the loop does not meet it again.
      c = 0x10000 + ((c - 0xD800) << 10) + (characters[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return nil;
    }
    kx_utf::appendUTF8(utf8, c);
  }
  return alloc<NSString>(std::move(utf8));
}

NSUInteger NSString::length() const {
  NSUInteger units = 0;
  size_t i = 0;
  char32_t c;
  while (i < text_.size()) {
    if (!kx_utf::decodeUTF8(text_, i, c)) {
      ++i;  // a stray byte counts as one replacement character
      ++units;
      continue;
    }
    // Code points above the basic plane take a surrogate pair: U+1F600 counts 2, while U+00E9
    // counts 1 despite its two bytes.
    units += c >= 0x10000 ? 2 : 1;
  }
  return units;
}

BOOL NSString::hasPrefix(NSStringArg prefix) const { return text_.starts_with(prefix.str()); }
BOOL NSString::hasSuffix(NSStringArg suffix) const { return text_.ends_with(suffix.str()); }

std::shared_ptr<NSString> NSString::stringByAppendingString(NSStringArg other) const {
  return alloc<NSString>(text_ + other.str());
}

// Parsing stops at the first character that is not part of the number, so "12abc" gives 12 and
// text without leading digits gives 0. Values beyond int are clamped, so "3000000000" gives
// INT_MAX.
int NSString::intValue() const {
  errno = 0;
  long long v = std::strtoll(text_.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double NSString::doubleValue() const { return KXStringToDouble(text_.c_str(), nullptr); }

namespace {
// The path without trailing slashes (but "/" stays "/").
std::string_view trimmed(const std::string& path) {
  // The view points into the caller's string, which must outlive it.
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}
}  // namespace

std::shared_ptr<NSString> NSString::lastPathComponent() const {
  std::string_view p = trimmed(text_);
  if (p == "/") return NSStr("/");
  size_t slash = p.rfind('/');
  return NSStr(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::shared_ptr<NSString> NSString::pathExtension() const {
  std::string name = lastPathComponent()->str();
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", while "a.tar.gz"
  // gives "gz".
  if (dot == std::string::npos || dot == 0) return NSStr("");
  return NSStr(std::string_view(name).substr(dot + 1));
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives "".
std::shared_ptr<NSString> NSString::stringByDeletingLastPathComponent() const {
  std::string_view p = trimmed(text_);
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return NSStr("");
  if (slash == 0) return NSStr("/");
  return NSStr(p.substr(0, slash));
}

std::shared_ptr<NSString> NSString::stringByDeletingPathExtension() const {
  std::string_view p = trimmed(text_);
  size_t slash = p.rfind('/');
  size_t dot = p.rfind('.');
  size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // The dot must lie inside the last component and not begin it: in "a.b/c" the dot is at 1 and
  // the name starts at 4, so the path stays whole.
  if (dot == std::string_view::npos || dot <= nameStart) return NSStr(p);
  return NSStr(p.substr(0, dot));
}

std::shared_ptr<NSString> NSString::stringByAppendingPathComponent(NSStringArg component) const {
  std::string_view p = trimmed(text_);
  std::string_view c = component.str();
  while (!c.empty() && c.front() == '/') c.remove_prefix(1);
  if (p.empty()) return NSStr(c);
  // The root already ends in the separator; the general join would give "//b".
  if (p == "/") return NSStr("/" + std::string(c));
  return NSStr(std::string(p) + "/" + std::string(c));
}

// Trailing slashes go first, so "/a/b/" with "txt" gives "/a/b.txt".
std::shared_ptr<NSString> NSString::stringByAppendingPathExtension(NSStringArg extension) const {
  return NSStr(std::string(trimmed(text_)) + "." + extension.str());
}

// Bytes are compared without Unicode normalisation, so a precomposed letter differs from the same
// letter written with a combining accent.
bool NSString::isEqual(const NSObject* other) const {
  auto* string = dynamic_cast<const NSString*>(other);
  return string && string->text_ == text_;
}
