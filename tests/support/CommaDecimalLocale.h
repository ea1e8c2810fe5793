// The calling thread switched to a locale whose decimal separator is a comma, as a GTK or Qt
// plug-in host sets the user's (setlocale(LC_ALL, "")) around our plug-in and its editor.
// uselocale keeps it to this thread, so the rest of the test program is left alone.
#pragma once

#include <locale.h>

#include <string>

namespace kxtest {

class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
      locale_ = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
      if (locale_) {
        name_ = name;
        previous_ = uselocale(locale_);
        return;
      }
    }
  }
  ~CommaDecimalLocale() {
    if (!locale_) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  CommaDecimalLocale(const CommaDecimalLocale&) = delete;
  CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

  // false when neither de_DE.UTF-8 nor fr_FR.UTF-8 is installed (Debian's locales-all has both).
  bool ok() const { return locale_ != static_cast<locale_t>(0); }
  const std::string& name() const { return name_; }

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
  std::string name_;
};

}  // namespace kxtest

// Skips the calling test when no such locale is installed.
#define KX_USE_COMMA_DECIMAL_LOCALE(variable) \
  kxtest::CommaDecimalLocale variable;        \
  if (!variable.ok()) GTEST_SKIP() << "no de_DE.UTF-8 or fr_FR.UTF-8 locale (Debian: locales-all)"
