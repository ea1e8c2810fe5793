// Numbers as text, in files and on screen, are read and written with a '.' whatever
// LC_NUMERIC the process has: a GTK or Qt plug-in host sets the user's locale, where "0.5"
// reads as 0 and 0.5 prints as "0,5". The platform's own string, formatting and
// property-list functions never follow that locale, and neither do these stand-ins.
#ifndef KANTORIX_KX_C_LOCALE_H
#define KANTORIX_KX_C_LOCALE_H

#ifndef __cplusplus
#error "KXCLocale.h is C++ only"
#endif

#include <CoreFoundation/CFBase.h>

#include <locale.h>

// The "C" locale, made on first use and kept.
CF_EXPORT locale_t KXCLocale();

// strtod that reads a '.' as the decimal point whatever the locale.
CF_EXPORT double KXStringToDouble(const char* text, char** end);

// The calling thread formats and parses in the "C" locale while this lives (uselocale: the
// process's locale, and other threads, are left alone). For printf-family calls and
// libraries that use them.
class KXCLocaleScope {
 public:
  KXCLocaleScope() : previous_(uselocale(KXCLocale())) {}
  ~KXCLocaleScope() { uselocale(previous_); }
  KXCLocaleScope(const KXCLocaleScope&) = delete;
  KXCLocaleScope& operator=(const KXCLocaleScope&) = delete;

 private:
  locale_t previous_;
};

#endif
