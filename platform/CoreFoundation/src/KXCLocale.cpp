#include <CoreFoundation/KXCLocale.h>

#include <cstdlib>

locale_t KXCLocale() {
  // newlocale fails only without memory; (locale_t)0 then leaves uselocale a no-op.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

double KXStringToDouble(const char* text, char** end) {
  const locale_t c = KXCLocale();
  return c ? strtod_l(text, end, c) : std::strtod(text, end);
}
