// stringWithFormat: printf conversions, Cocoa's %@ and %C, and formats that do not match
// their arguments.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "CommaDecimalLocale.h"

#include <cmath>
#include <limits>

namespace {

// Gives %@ a known text to print, taken from description().
class Labelled : public NSObject {
  std::string description() const override { return "labelled object"; }
};

// The actual text is produced while the table is being built, so all the formatting has run before
// the first comparison.
struct FormatCase {
  const char* name;
  std::string actual;
  const char* expected;
};

// Arguments bring their own types, so a mismatch has a defined result: %d prints all of
// 1234567890123LL, and text given to %d prints 0. Missing arguments print as 0 or (null), and
// extra ones are ignored. 1e300 is held at 9223372036854775807, the largest signed 64-bit value,
// and the lone surrogate 0xD800 becomes U+FFFD because it has no valid UTF-8 form.
TEST(StringFormat, ConversionsTable) {
  auto object = NSObject::alloc<Labelled>();
  // A null pointer of an object type, for the %@ case that must print (null).
  std::shared_ptr<NSObject> nothing;
  const FormatCase cases[] = {
      {"plain text", NSFormat("no conversions"), "no conversions"},
      {"percent", NSFormat("100%%"), "100%"},
      {"int", NSFormat("%d", 42), "42"},
      {"negative with width", NSFormat("[%5d]", -42), "[  -42]"},
      {"left aligned", NSFormat("[%-4d]", 7), "[7   ]"},
      {"zero padded", NSFormat("%03d", 7), "007"},
      {"long with l modifier", NSFormat("%ld", 1234567890123L), "1234567890123"},
      {"wrong modifier is harmless", NSFormat("%d", 1234567890123LL), "1234567890123"},
      {"unsigned", NSFormat("%u", 4000000000u), "4000000000"},
      {"hex", NSFormat("%x %X", 255, 255), "ff FF"},
      {"float precision", NSFormat("%.2f", 3.14159), "3.14"},
      {"float from Float32", NSFormat("%.1f Hz", 440.0f), "440.0 Hz"},
      {"star width", NSFormat("[%*d]", 4, 1), "[   1]"},
      {"C string", NSFormat("%s!", "hi"), "hi!"},
      {"std::string", NSFormat("%s", std::string("text")), "text"},
      {"string precision", NSFormat("%.3s", "abcdef"), "abc"},
      {"object", NSFormat("<%@>", object), "<labelled object>"},
      {"NSString object", NSFormat("%@ = %@", NSStr("a"), NSStr("b")), "a = b"},
      {"nil object", NSFormat("%@", nothing), "(null)"},
      {"number object", NSFormat("%@", NSNumber::numberWithInt(-3)), "-3"},
      {"sharp sign", NSFormat("C%C", 0x266F), "C\u266F"},
      {"flat sign from unichar", NSFormat("B%C", static_cast<unichar>(0x266D)), "B\u266D"},
      {"ASCII as unichar", NSFormat("%C", 'A'), "A"},
      {"lone surrogate", NSFormat("%C", 0xD800), "\uFFFD"},
      {"char", NSFormat("%c", 'x'), "x"},
      {"missing arguments", NSFormat("%d %@ %s", 1), "1 (null) (null)"},
      {"extra arguments", NSFormat("%d", 1, 2, 3), "1"},
      {"number where text expected", NSFormat("[%s]", 5), "[]"},
      {"text where number expected", NSFormat("%d", "x"), "0"},
      {"NaN as integer", NSFormat("%d", std::nan("")), "0"},
      {"huge double as integer", NSFormat("%d", 1e300), "9223372036854775807"},
      {"NaN as float", NSFormat("%f", std::nan("")), "nan"},
      {"%n is not written through", NSFormat("a%nb", nullptr), "a%nb"},
      {"trailing percent", NSFormat("50%"), "50%"},
      {"unknown conversion", NSFormat("%k", 1), "%k"},
      {"bool", NSFormat("%d", true), "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << "case: " << c.name;
}

TEST(StringFormat, StringWithFormatMakesAnObjectWithTheText) {
  auto s = NSString::stringWithFormat("%d%C", 4, 0x266F);
  ASSERT_NE(s, nullptr);
  // The text is 4 bytes in UTF-8, one for the digit and three for the sharp sign, against the 2
  // units expected below.
  EXPECT_STREQ(s->UTF8String(), "4\u266F");
  EXPECT_EQ(s->length(), 2u) << "length counts UTF-16 units, not bytes";
}

TEST(StringFormat, LongOutputIsNotCut) {
  std::string wide(1000, 'w');
  // %500d pads the single digit to 500 characters, which follow the 1000 letters and the bar.
  EXPECT_EQ(NSFormat("%s|%500d", wide, 1).size(), 1000u + 1 + 500);
  // "1." and 400 decimals make 402 characters.
  EXPECT_EQ(NSFormat("%.400f", 1.0).size(), 402u);
}

// A plug-in host may have set a locale with a decimal comma (GTK and Qt hosts set the
// user's): the editor still shows "261.6", as Cocoa's formatting and parsing never localise.
TEST(StringFormat, NumbersUseAPointInACommaLocale) {
  KX_USE_COMMA_DECIMAL_LOCALE(locale);
  // The width in %5.2e adds nothing, because 1.50e+03 already has 8 characters. With a comma taken
  // from the locale the first number would read 261,6.
  EXPECT_EQ(NSFormat("%.1f Hz|%g|%5.2e", 261.63, 0.5, 1500.0), "261.6 Hz|0.5|1.50e+03") << locale.name();
  EXPECT_EQ(NSStr("442.5")->doubleValue(), 442.5) << locale.name();
}

TEST(StringFormat, NSLogGoesToTheSinkWithDateProcessAndPid) {
  std::string message, line;
  // The sink writes to local variables by reference, so it must be replaced before they go out of
  // scope. The setter returns the sink that was in place, which is kept so it can be put back.
  NSLogSink previous = NSLogSetSink([&](const std::string& m, const std::string& l) {
    message = m;
    line = l;
  });
  // The checks below read both strings without waiting, so they rely on the sink having run by the
  // time NSLog returns.
  NSLog("value %d and %@", 5, NSStr("x"));
  NSLogSetSink(previous);
  EXPECT_EQ(message, "value 5 and x");
  // "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message\n"
  ASSERT_GT(line.size(), 24u);
  // The positions follow from the fixed layout: the date fills 0 to 9, a space is at 10, the time
  // fills 11 to 18 and the point before the milliseconds is at 19. The size check above keeps
  // these indexes in range.
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[19], '.');
  // The search ends at the colon after the process id, because the thread id that follows is not
  // known to the test.
  EXPECT_NE(line.find(std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + ":"),
            std::string::npos)
      << line;
  EXPECT_TRUE(line.ends_with("] value 5 and x\n")) << line;
}

}  // namespace
