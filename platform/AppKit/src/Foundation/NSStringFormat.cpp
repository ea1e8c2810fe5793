// printf-style formatting with Cocoa's %@ and %C, over a typed argument list: the argument's
// own type decides how it is read, so a wrong length modifier cannot misread memory.
#include <Foundation/NSString.h>
#include <CoreFoundation/KXCLocale.h>

#include "UTF.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

// Lets an integer conversion accept any kind of argument: objects and pointers give their address,
// text gives 0.
long long NSFormatArgument::asSigned() const {
  switch (kind_) {
    case Kind::Signed:
      return signed_;
    case Kind::Unsigned:
      return static_cast<long long>(unsigned_);
    case Kind::Double:
      // Casting NaN or an out-of-range double is undefined: give 0 and the limits instead.
      if (std::isnan(double_)) return 0;
      // The bound is 2 to the power 63, one more than the largest long long, so the test must
      // include equality.
      if (double_ >= 9.2233720368547758e18) return std::numeric_limits<long long>::max();
      if (double_ <= -9.2233720368547758e18) return std::numeric_limits<long long>::min();
      return static_cast<long long>(double_);
    case Kind::Object:
      return static_cast<long long>(reinterpret_cast<std::uintptr_t>(object_));
    case Kind::Pointer:
      return static_cast<long long>(reinterpret_cast<std::uintptr_t>(pointer_));
    case Kind::Text:
      return 0;
  }
  return 0;
}

unsigned long long NSFormatArgument::asUnsigned() const {
  if (kind_ == Kind::Unsigned) return unsigned_;
  if (kind_ == Kind::Double) {
    // Negative doubles go through the signed conversion and wrap as integers do, so -1.0 becomes
    // the largest unsigned value. Positive ones are cast directly below, because asSigned would
    // cap them at half the range.
    if (std::isnan(double_) || double_ <= 0) return static_cast<unsigned long long>(asSigned());
    if (double_ >= 1.8446744073709552e19) return std::numeric_limits<unsigned long long>::max();
    return static_cast<unsigned long long>(double_);
  }
  return static_cast<unsigned long long>(asSigned());
}

// Integers are converted, so 3 under %f prints 3.000000. Text, objects and pointers give 0.
double NSFormatArgument::asDouble() const {
  switch (kind_) {
    case Kind::Signed:
      return static_cast<double>(signed_);
    case Kind::Unsigned:
      return static_cast<double>(unsigned_);
    case Kind::Double:
      return double_;
    default:
      return 0;
  }
}

std::string_view NSFormatArgument::asText() const { return kind_ == Kind::Text ? text_ : std::string_view(); }

// Text gives the address of its characters, and numbers are taken as an address to print.
const void* NSFormatArgument::asPointer() const {
  switch (kind_) {
    case Kind::Pointer:
      return pointer_;
    case Kind::Object:
      return object_;
    case Kind::Text:
      return text_.data();
    default:
      return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(asUnsigned()));
  }
}

namespace {

// One conversion's flags, width and precision, rebuilt as a printf directive.
struct Directive {
  std::string flags;
  // -1 means not given, which must stay distinct from 0: "%.0f" prints no decimals, while "%f"
  // prints six.
  int width = -1;
  int precision = -1;

  // Flags "-", width 8, precision 3 and conversion f give "%-8.3f". The length argument must match
  // the type of the value passed to appendPrintf.
  std::string printf(const char* length, char conversion) const {
    std::string directive = "%" + flags;
    if (width >= 0) directive += std::to_string(width);
    if (precision >= 0) directive += "." + std::to_string(precision);
    directive += length;
    directive += conversion;
    return directive;
  }
};

template <class T>
void appendPrintf(std::string& out, const std::string& directive, T value) {
  KXCLocaleScope cLocale;
  char small[128];
  int n = std::snprintf(small, sizeof small, directive.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), directive.c_str(), value);
  out.append(big.data(), static_cast<size_t>(n));
}

// Text with printf's %s width and precision rules (precision cuts, width pads).
void appendText(std::string& out, const Directive& d, std::string_view text) {
  // Both limits count bytes, as printf does for %s. Width 6 and precision 3 turn "hello" into
  // three spaces and "hel".
  if (d.precision >= 0 && text.size() > static_cast<size_t>(d.precision)) text = text.substr(0, d.precision);
  // The comparison comes first because the subtraction is unsigned and would wrap for text longer
  // than the width.
  size_t pad = d.width > 0 && static_cast<size_t>(d.width) > text.size() ? d.width - text.size() : 0;
  bool left = d.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out.append(text);
  if (left) out.append(pad, ' ');
}

// Gives the text for %s and %@. Numbers and non-null pointers give an empty string, so a
// mismatched argument is not followed as an address.
std::string describe(const NSFormatArgument& arg) {
  if (arg.kind() == NSFormatArgument::Kind::Text) return std::string(arg.asText());
  if (arg.kind() == NSFormatArgument::Kind::Object)
    return arg.asObject() ? arg.asObject()->description() : "(null)";
  if (arg.kind() == NSFormatArgument::Kind::Pointer && !arg.asPointer()) return "(null)";
  return std::string();
}

// The arguments in order; past the end every argument reads as a null pointer.
class ArgumentCursor {
 public:
  explicit ArgumentCursor(std::span<const NSFormatArgument> arguments) : arguments_(arguments) {}
  const NSFormatArgument& take() {
    static const auto* missing = new NSFormatArgument(nullptr);
    return next_ < arguments_.size() ? arguments_[next_++] : *missing;
  }

 private:
  std::span<const NSFormatArgument> arguments_;
  size_t next_ = 0;
};

// A width or precision at format[i]: digits (capped at 4096) or '*', which takes an argument;
// a negative '*' width means left-justify, a negative '*' precision means none.
void readNumber(std::string_view format, size_t& i, ArgumentCursor& args, Directive& d, bool isWidth) {
  int& value = isWidth ? d.width : d.precision;
  if (i < format.size() && format[i] == '*') {
    long long v = args.take().asSigned();
    if (v < 0) {
      if (isWidth) d.flags += '-';
      v = isWidth ? -v : -1;
    }
    value = static_cast<int>(std::min<long long>(v, 4096));
    ++i;
    return;
  }
  bool any = false;
  long long v = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    v = std::min<long long>(v * 10 + (format[i] - '0'), 4096);
    any = true;
    ++i;
  }
  if (any) value = static_cast<int>(v);
}

// Flags, width, precision and length modifiers from format[i] on; false when the format ends
// before the conversion character.
bool readDirective(std::string_view format, size_t& i, ArgumentCursor& args, Directive& d) {
  while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos) {
    if (format[i] != '\'') d.flags += format[i];
    ++i;
  }
  readNumber(format, i, args, d, true);
  if (i < format.size() && format[i] == '.') {
    ++i;
    d.precision = 0;
    readNumber(format, i, args, d, false);
  }
  while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) ++i;
  return i < format.size();
}

// One conversion, reading its argument as the conversion wants it; `spelled` is the whole
// directive as written, printed as it is for a conversion we do not know.
void appendConversion(std::string& out, char conversion, const Directive& d, ArgumentCursor& args,
                      std::string_view spelled) {
  switch (conversion) {
    case 'd':
    case 'i':
      appendPrintf(out, d.printf("ll", 'd'), args.take().asSigned());
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      appendPrintf(out, d.printf("ll", conversion), args.take().asUnsigned());
      break;
    case 'c':
      appendPrintf(out, d.printf("", 'c'),
                   static_cast<int>(static_cast<unsigned char>(args.take().asSigned())));
      break;
    case 'C': {
      std::string utf8;
      kx_utf::appendUTF8(utf8, static_cast<char32_t>(static_cast<unichar>(args.take().asUnsigned())));
      Directive text = d;
      text.precision = -1;
      appendText(out, text, utf8);
      break;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      appendPrintf(out, d.printf("", conversion), args.take().asDouble());
      break;
    case 's':
    case '@':
      appendText(out, d, describe(args.take()));
      break;
    case 'p':
      appendPrintf(out, d.printf("", 'p'), args.take().asPointer());
      break;
    default:
      // Unknown conversions (and %n, which would write through a pointer) print as they are.
      out.append(spelled);
      break;
  }
}

}  // namespace

std::string NSFormatString(std::string_view format, std::span<const NSFormatArgument> arguments) {
  ArgumentCursor args(arguments);
  std::string out;
  out.reserve(format.size() + 16);
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Directive d;
    if (!readDirective(format, i, args, d)) {
      out.append(format.substr(start));
      break;
    }
    char conversion = format[i++];
    appendConversion(out, conversion, d, args, format.substr(start, i - start));
  }
  return out;
}
