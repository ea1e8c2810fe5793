/*
 * Implements the CFString C API on objects that store their text as UTF-8 while lengths, indexes
 * and ranges count UTF-16 units. Input is decoded to UTF-8 by helpers that reject or replace
 * malformed data, and then becomes a new object. Index and range calls expand the text to UTF-16
 * on demand, and search results are converted back from byte offsets. The mutating calls pass
 * through one mutability check and then replace the whole text, which also refreshes the cached
 * length. Formatting parses the printf syntax itself and hands single conversions to snprintf.
 */
#include "CFStringImpl.h"

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/KXCLocale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

using namespace kx::cf;

__CFString::__CFString(std::string utf8, bool mut) : Object(kTypeString), isMutable(mut) {
  set(std::move(utf8));
}

// Replaces the text and recounts its length in one step. Writing to text directly would leave
// utf16Length stale, and the bounds checks in the index and substring calls depend on it. This
// does not look at isMutable, so callers must check that first.
void __CFString::set(std::string utf8) {
  text = std::move(utf8);
  utf16Length = utf16LengthOf(text);
}

// The cast is unchecked, so the other object must already be known to be a string. Mutability
// plays no part: a mutable and an immutable string with the same bytes are equal.
bool __CFString::equals(const Object& other) const {
  return text == static_cast<const __CFString&>(other).text;
}

// Uses the same bytes as equals, so equal strings hash alike. A mutable string's hash changes
// whenever its text does.
CFHashCode __CFString::hash() const { return std::hash<std::string>{}(text); }

namespace kx::cf {

namespace {
// Decodes one code point at i; returns its byte count, 0 when malformed.
size_t decodeUTF8(std::string_view s, size_t i, char32_t* out) {
  // The caller must ensure i is below s.size(). On failure *out is left untouched, which lets
  // toUTF16 preload its replacement character.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  // The lead byte gives the sequence length and the top bits of the code point. For E2 82 AC, n is
  // 3 and cp starts at 2, becomes 0x82 after the second byte and 0x20AC after the third.
  size_t n;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is malformed, and the loop below must not read past
  // the view.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Smallest code point that needs n bytes, indexed by n. It rejects overlong forms: C0 80 decodes
  // to 0 with n equal to 2, which is below 0x80. Surrogates and values above 0x10FFFF are refused
  // too.
  static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return n;
}

// Does no checking, so cp must be a real code point and not a surrogate. As an example, 0xE9 takes
// the two-byte branch and gives C3 A9.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string toUTF16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0xFFFD;
    size_t n = decodeUTF8(s, i, &cp);
    // Stepping over one byte after a failure guarantees progress and tries to resynchronise at the
    // next byte; the bad byte becomes U+FFFD. utf16LengthOf must count in the same way, or indexes
    // would not match this output.
    if (n == 0) n = 1;
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves. U+1F600 leaves 0xF600, whose high part
      // 0x3D gives D83D and low part 0x200 gives DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

// Decodes bytes in the encoding into UTF-8; false when they are not valid in it.
bool decodeBytes(std::string_view bytes, CFStringEncoding encoding, std::string* out) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // A leading byte order mark is dropped, so it does not count towards the string's length or
      // affect comparisons.
      if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
      if (!isValidUTF8(bytes)) return false;
      out->assign(bytes);
      return true;
    case kCFStringEncodingASCII:
      for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      out->assign(bytes);
      return true;
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman:  // treated as Latin-1 beyond ASCII: close enough for file names
      out->clear();
      // Each Latin-1 byte value equals its code point, so this branch cannot fail. That is why
      // other functions use it as the fallback for malformed UTF-8.
      for (char c : bytes) appendUTF8(*out, static_cast<unsigned char>(c));
      return true;
    default:
      return false;
  }
}

// Encodes UTF-8 text into the encoding; false when a character cannot be represented.
bool encodeText(const std::string& text, CFStringEncoding encoding, std::string* out) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      *out = text;
      return true;
    case kCFStringEncodingASCII:
      for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      *out = text;
      return true;
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman: {
      out->clear();
      for (size_t i = 0; i < text.size();) {
        char32_t cp;
        size_t n = decodeUTF8(text, i, &cp);
        // One output byte holds code points up to 0xFF, so U+20AC fails the whole conversion. The
        // output may be partly filled by then and must be ignored when the result is false.
        if (n == 0 || cp > 0xFF) return false;
        *out += static_cast<char>(cp);
        i += n;
      }
      return true;
    }
    default:
      return false;
  }
}

bool isASCII(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string foldCase(std::string s) {
  // Folding byte by byte keeps the length unchanged, so CFStringFind can use offsets found in the
  // folded copy. The cast matters because tolower is undefined for negative values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares runs of digits by value, everything else by bytes.
int compareNumerically(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Digit runs stay as text, so long numbers cannot overflow. Stripping leading zeros stops at
      // one digit, which lets "000" equal "0".
      std::string_view da(a.data() + i, ie - i), db(b.data() + j, je - j);
      while (da.size() > 1 && da[0] == '0') da.remove_prefix(1);
      while (db.size() > 1 && db[0] == '0') db.remove_prefix(1);
      // Without leading zeros, the longer run is the larger number: "file2" sorts before "file10"
      // because 1 digit is fewer than 2. With equal lengths, text order is numeric order.
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (int c = da.compare(db)) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Reached when no difference was found, which includes differing zero padding: "a01" and "a1"
  // compare as equal here although their bytes differ.
  return 0;
}

// Appends `value` formatted by the one printf conversion, with the values of its '*' width
// and precision (`stars` of them); false when snprintf refuses the conversion.
template <class T>
bool appendFormatted(std::string& out, const std::string& conversion, int stars, const int* starValues,
                     T value) {
  KXCLocaleScope cLocale;
  auto run = [&](char* buf, size_t size) {
    if (stars == 0) return std::snprintf(buf, size, conversion.c_str(), value);
    if (stars == 1) return std::snprintf(buf, size, conversion.c_str(), starValues[0], value);
    return std::snprintf(buf, size, conversion.c_str(), starValues[0], starValues[1], value);
  };
  // The first pass measures and the second writes. For "%5d" with 42, n is 5, the buffer gets 6
  // bytes to hold the terminating NUL, and the resize then cuts that NUL off.
  const int n = run(nullptr, 0);
  if (n < 0) return false;
  std::string piece(static_cast<size_t>(n) + 1, '\0');
  run(piece.data(), piece.size());
  piece.resize(static_cast<size_t>(n));
  out += piece;
  return true;
}

// One printf conversion, consuming its argument(s) from args.
bool formatOne(std::string& out, const std::string& conversion, char conv, const std::string& length,
               va_list& args) {
  const int stars = static_cast<int>(std::count(conversion.begin(), conversion.end(), '*'));
  // A conversion has at most a width and a precision star, and starValues has two slots. Rejecting
  // here happens before any argument is consumed.
  if (stars > 2) return false;
  int starValues[2] = {0, 0};
  // Star values precede the converted value in the argument list, so they must be read first.
  for (int k = 0; k < stars; ++k) starValues[k] = va_arg(args, int);
  bool ok = true;
  auto put = [&](auto value) { ok = appendFormatted(out, conversion, stars, starValues, value); };
  const bool isLongLong = length == "ll" || length == "q";
  // Reading z, t and j arguments as long relies on size_t, ptrdiff_t and intmax_t being as wide as
  // long, as they are on LP64 platforms.
  const bool isLong = length == "l" || length == "z" || length == "t" || length == "j";
  switch (conv) {
    case 'd':
    case 'i':
    case 'c':
      if (isLongLong)
        put(va_arg(args, long long));
      else if (isLong)
        put(va_arg(args, long));
      else
        put(va_arg(args, int));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (isLongLong)
        put(va_arg(args, unsigned long long));
      else if (isLong)
        put(va_arg(args, unsigned long));
      else
        put(va_arg(args, unsigned int));
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == "L")
        put(va_arg(args, long double));
      else
        put(va_arg(args, double));
      break;
    case 'p':
      put(va_arg(args, void*));
      break;
    case 's': {
      const char* s = va_arg(args, const char*);
      // A null pointer is replaced before it reaches snprintf, where it would be undefined. Width
      // and precision still apply to the replacement, so "%.3s" prints "(nu".
      put(s ? s : "(null)");
      break;
    }
    default:
      return false;
  }
  return ok;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    size_t n = decodeUTF8(bytes, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Counts UTF-16 units without building the converted string: 2 for a code point from 0x10000 up,
// otherwise 1. A malformed byte counts as 1, matching the single U+FFFD that toUTF16 emits for it.
CFIndex utf16LengthOf(std::string_view s) {
  CFIndex length = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = decodeUTF8(s, i, &cp);
    if (n == 0) n = 1;
    length += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return length;
}

// Does not validate its argument, so the text must already be valid UTF-8. The caller owns the new
// object.
CFStringRef makeString(std::string utf8) { return new __CFString(std::move(utf8)); }

// Maps null and objects of another type to a shared empty string, so callers need no null check.
// The reference points into the object and must not be used after the string is released.
const std::string& textOf(CFStringRef s) {
  static const std::string empty;
  const __CFString* p = s && obj(s)->type() == kTypeString ? static_cast<const __CFString*>(obj(s)) : nullptr;
  return p ? p->text : empty;
}

std::string formatString(const char* format, va_list argsIn) {
  std::string out;
  va_list args;
  // Working on a copy leaves the caller's list where it was. The local va_list can also be passed
  // by reference to formatOne, so the arguments consumed there stay consumed for the next
  // conversion.
  va_copy(args, argsIn);
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // Remembers where the conversion begins so that its exact text can be passed on. In "%-8.3f"
    // the scan takes the flag, width and precision, conv becomes 'f', and start to p spans all six
    // characters.
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // Positional arguments ("%1$d") are not supported; flags, width, precision, length are.
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*')) ++p;
    if (*p == '.') {
      ++p;
      while (*p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '*')) ++p;
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length += *p++;
    const char conv = *p;
    // The format ended inside a conversion, so the unfinished part is dropped: "abc%5" gives
    // "abc". Leaving by break still reaches va_end.
    if (!conv) break;
    ++p;
    // snprintf does not know this conversion, so the object's description is inserted directly.
    // Flags, width and precision before the '@' are parsed but have no effect.
    if (conv == '@') {
      CFTypeRef value = va_arg(args, CFTypeRef);
      out += describe(value);
      continue;
    }
    // Nothing is written through the pointer, but it is still consumed so that later conversions
    // read the right arguments.
    if (conv == 'n') {
      (void)va_arg(args, void*);
      continue;
    }
    std::string conversion(start, p);
    // "h"/"hh" arguments arrive promoted to int; snprintf handles the narrowing.
    std::string argLength = (length == "h" || length == "hh") ? "" : length;
    // A conversion that formatOne refuses is copied to the output as written.
    if (!formatOne(out, conversion, conv, argLength, args)) out.append(start, p);
  }
  va_end(args);
  return out;
}

}  // namespace kx::cf

extern "C" {

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  if (!cStr) return nullptr;
  // Interned for the life of the process; leaked on purpose so they outlive static
  // destructors that might still use them.
  static std::mutex* lock = new std::mutex;
  static auto* table = new std::unordered_map<std::string, __CFString*>;
  // Held from the lookup to the insertion, so two threads asking for the same literal cannot
  // create two objects.
  std::lock_guard<std::mutex> guard(*lock);
  auto it = table->find(cStr);
  if (it != table->end()) return it->second;
  std::string text(cStr);
  // Malformed literals are reread as Latin-1 rather than refused. The table key stays the original
  // bytes, so a second call with the same literal still finds the entry.
  if (!isValidUTF8(text)) {
    std::string fixed;
    decodeBytes(text, kCFStringEncodingISOLatin1, &fixed);
    text = fixed;
  }
  auto* s = new __CFString(text);
  // The same pointer is handed to every caller without a retain, so ordinary release calls must
  // not be able to destroy the object.
  s->makeImmortal();
  table->emplace(cStr, s);
  return s;
}

CFTypeID CFStringGetTypeID(void) { return kTypeString; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  std::string text;
  if (!decodeBytes(cStr, encoding, &text)) return nullptr;
  return makeString(std::move(text));
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
  // A null pointer is accepted with a count of zero and gives an empty string.
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  std::string text;
  if (!decodeBytes(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes)),
                   encoding, &text))
    return nullptr;
  return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  std::string text;
  for (CFIndex i = 0; i < numChars; ++i) {
    char32_t cp = chars[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < numChars && chars[i + 1] >= 0xDC00 &&
        chars[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200, which is U+1F600. A half without its partner becomes U+FFFD, because UTF-8 cannot
      // encode surrogates.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUTF8(text, cp);
  }
  return makeString(std::move(text));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  const __CFString* s = str(theString, "CFStringCreateCopy");
  if (!s) return nullptr;
  // An immutable string can be shared, so a retain is enough. A mutable one needs a real snapshot,
  // since later appends would show through. Either way the caller owns one reference.
  if (!s->isMutable) return static_cast<CFStringRef>(CFRetain(s));
  return makeString(s->text);
}

CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFTypeRef, CFStringRef format,
                                                 va_list arguments) {
  const __CFString* f = str(format, "CFStringCreateWithFormat");
  if (!f) return nullptr;
  std::string text = formatString(f->text.c_str(), arguments);
  // Arguments such as %s may bring in bytes that are not UTF-8. The whole result is then reread as
  // Latin-1, so the stored text is valid.
  if (!isValidUTF8(text)) {
    std::string fixed;
    decodeBytes(text, kCFStringEncodingISOLatin1, &fixed);
    text = fixed;
  }
  return makeString(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFTypeRef formatOptions, CFStringRef format, ...) {
  va_list args;
  va_start(args, format);
  CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
  va_end(args);
  return result;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef theString, CFRange range) {
  const __CFString* s = str(theString, "CFStringCreateWithSubstring");
  if (!s || range.location < 0 || range.length < 0 || range.location + range.length > s->utf16Length)
    return nullptr;
  // The range counts UTF-16 units, so it may cut a surrogate pair. For "a" followed by U+1F600 the
  // length is 3, and the range {0, 2} gives "a" and U+FFFD.
  std::u16string units =
      toUTF16(s->text).substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                      static_cast<CFIndex>(units.size()));
}

CFIndex CFStringGetLength(CFStringRef theString) {
  const __CFString* s = str(theString, "CFStringGetLength");
  return s ? s->utf16Length : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const __CFString* s = str(theString, "CFStringGetCharacterAtIndex");
  if (!s || idx < 0 || idx >= s->utf16Length) return 0;
  // Converts the whole string for one unit, so a loop over all indexes takes quadratic time.
  return toUTF16(s->text)[static_cast<size_t>(idx)];
}

// The result does not include the terminating NUL; a buffer meant for CFStringGetCString needs one
// byte more.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return static_cast<CFIndex>(kCFNotFound);
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // One UTF-16 unit never needs more than 3 bytes (a surrogate pair, 2 units, needs 4).
      return length > (static_cast<CFIndex>(1) << 60) ? static_cast<CFIndex>(kCFNotFound) : length * 3;
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingMacRoman:
      return length;
    default:
      return kCFNotFound;
  }
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  if (!buffer || bufferSize <= 0) return false;
  // Set before anything can fail, so the buffer holds an empty string whenever false is returned
  // from here on. Text that does not fit is refused, not truncated.
  buffer[0] = '\0';
  const __CFString* s = str(theString, "CFStringGetCString");
  if (!s) return false;
  std::string encoded;
  if (!encodeText(s->text, encoding, &encoded)) return false;
  if (static_cast<CFIndex>(encoded.size()) + 1 > bufferSize) return false;
  std::memcpy(buffer, encoded.c_str(), encoded.size() + 1);
  return true;
}

const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  const __CFString* s = str(theString, "CFStringGetCStringPtr");
  // The returned pointer refers to the string's own storage, which an append to a mutable string
  // would invalidate.
  if (!s || s->isMutable) return nullptr;
  if (encoding == kCFStringEncodingUTF8) return s->text.c_str();
  // ASCII bytes are identical in UTF-8 and these encodings, so the stored text can serve directly.
  // Anything else would need a converted copy with no owner.
  if ((encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1 ||
       encoding == kCFStringEncodingMacRoman) &&
      isASCII(s->text))
    return s->text.c_str();
  return nullptr;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
  // Copies are taken because folding changes them. Null arguments compare as empty strings.
  std::string x = textOf(a), y = textOf(b);
  if (options & kCFCompareCaseInsensitive) {
    x = foldCase(std::move(x));
    y = foldCase(std::move(y));
  }
  int c = (options & kCFCompareNumerically) ? compareNumerically(x, y) : x.compare(y);
  return c < 0 ? kCFCompareLessThan : (c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
  const std::string &s = textOf(theString), &p = textOf(prefix);
  // An empty or null prefix matches any string, unlike CFStringFind, which reports an empty
  // pattern as not found.
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
  const std::string &s = textOf(theString), &p = textOf(suffix);
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags options) {
  std::string s = textOf(theString), p = textOf(stringToFind);
  if (p.empty()) return CFRangeMake(kCFNotFound, 0);
  if (options & kCFCompareCaseInsensitive) {
    s = foldCase(std::move(s));
    p = foldCase(std::move(p));
  }
  size_t at = (options & kCFCompareBackwards) ? s.rfind(p) : s.find(p);
  if (at != std::string::npos && (options & kCFCompareAnchored)) {
    // Checking one hit is enough: find returns the first occurrence and rfind the last, so an
    // occurrence at the anchor would be the one returned. The subtraction cannot wrap because a
    // hit exists.
    const size_t anchor = (options & kCFCompareBackwards) ? s.size() - p.size() : 0;
    if (at != anchor) at = std::string::npos;
  }
  if (at == std::string::npos) return CFRangeMake(kCFNotFound, 0);
  // Converts the byte offset to UTF-16 units by measuring the text before the hit. Finding "!" in
  // "é!" gives byte offset 2 but location 1.
  return CFRangeMake(utf16LengthOf(std::string_view(s).substr(0, at)), utf16LengthOf(p));
}

SInt32 CFStringGetIntValue(CFStringRef theString) {
  long long v = std::strtoll(textOf(theString).c_str(), nullptr, 10);
  // strtoll stops at the first unusable character, so "12abc" gives 12 and "abc" gives 0. Values
  // out of range saturate: "3000000000" gives 2147483647.
  return static_cast<SInt32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

double CFStringGetDoubleValue(CFStringRef theString) {
  return KXStringToDouble(textOf(theString).c_str(), nullptr);
}

// The capacity argument is ignored; the string grows as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return new __CFString(std::string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
  // A null source gives an empty mutable string, whereas CFStringCreateCopy returns null for one.
  return new __CFString(textOf(theString), true);
}

// Gate for the append functions: null means the target must be left alone, and an immutable target
// is logged under the caller's name.
static __CFString* mutableString(CFMutableStringRef s, const char* caller) {
  __CFString* m = as<__CFString>(s, kTypeString, caller);
  if (m && !m->isMutable) {
    logError("%s: the string is immutable", caller);
    return nullptr;
  }
  return m;
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  // The joined text is built before set replaces the old one, so a string can be appended to
  // itself. Each append copies and recounts the entire text.
  if (__CFString* m = mutableString(theString, "CFStringAppend")) m->set(m->text + textOf(appendedString));
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {
  __CFString* m = mutableString(theString, "CFStringAppendCString");
  std::string text;
  if (m && cStr && decodeBytes(cStr, encoding, &text)) m->set(m->text + text);
}

void CFStringAppendFormat(CFMutableStringRef theString, CFTypeRef, CFStringRef format, ...) {
  __CFString* m = mutableString(theString, "CFStringAppendFormat");
  const __CFString* f = str(format, "CFStringAppendFormat");
  if (!m || !f) return;
  va_list args;
  va_start(args, format);
  std::string text = formatString(f->text.c_str(), args);
  va_end(args);
  // Formatting finishes before the target changes, so the string may appear among its own
  // arguments. There is no Latin-1 fallback here: a result that is not valid UTF-8 leaves the
  // target unchanged.
  if (isValidUTF8(text)) m->set(m->text + text);
}

}  // extern "C"

std::string KXStringFromCF(CFStringRef s) { return textOf(s); }

CFStringRef KXStringCreateFromUTF8(const std::string& text) {
  // Malformed input gives null, so callers must check the result before using it.
  return isValidUTF8(text) ? makeString(text) : nullptr;
}
