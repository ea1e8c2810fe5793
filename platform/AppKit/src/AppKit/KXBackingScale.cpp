/*
 * Picks a backing scale of 1, 1.5 or 2 from settings held as text. KXScaleInputsFromEnvironment
 * gathers the environment's settings and the X server's dpi but leaves the option for its caller
 * to fill in. KXChooseBackingScale then parses the inputs in order of precedence and rounds the
 * first usable one. Text that does not parse counts as absent, so the next source decides.
 */
#include <AppKit/KXBackingScale.h>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Xft.dpi is the desktop's text resolution; 96 dpi is one point per pixel.
constexpr double kBaseDpi = 96;

std::optional<double> scaleOf(const std::optional<std::string>& text, double unit) {
  if (!text) return std::nullopt;
  const std::optional<double> value = KXParseScale(*text);
  if (!value) return std::nullopt;
  return *value / unit;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<double> KXParseScale(const std::string& text) {
  // strtod would skip leading whitespace, so it is refused here; the end check below refuses
  // trailing characters, as in "2x".
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value) || !(value > 0))
    return std::nullopt;
  return value;
}

// Each boundary goes to the larger scale: 120 dpi / 96 = 1.25 gives 1.5, and 168 / 96 = 1.75 gives
// 2.
double KXNearestBackingScale(double value) {
  if (value < 1.25) return 1;
  if (value < 1.75) return 1.5;
  return 2;
}

KXScaleChoice KXChooseBackingScale(const KXScaleInputs& inputs) {
  const struct {
    std::optional<double> value;
    KXScaleSource source;
  } sources[] = {{scaleOf(inputs.option, 1), KXScaleSource::Option},
                 {scaleOf(inputs.gdkScale, 1), KXScaleSource::GdkScale},
                 {scaleOf(inputs.qtScaleFactor, 1), KXScaleSource::QtScaleFactor},
                 {scaleOf(inputs.xftDpi, kBaseDpi), KXScaleSource::XftDpi}};
  for (const auto& s : sources)
    if (s.value) return {KXNearestBackingScale(*s.value), s.source};
  return {};
}

std::optional<std::string> KXReadXftDpi(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) return std::nullopt;
  std::optional<std::string> dpi;
  // The resources xrdb loaded into the server (RESOURCE_MANAGER on the root window).
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      // value.addr points into the database, so the text is copied before XrmDestroyDatabase.
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
        dpi = std::string(value.addr, strnlen(value.addr, value.size));
      XrmDestroyDatabase(db);
    }
  }
  XCloseDisplay(display);
  // xrdb keeps what follows the colon, spaces trimmed; a trailing NUL may remain in the size.
  if (dpi) {
    while (!dpi->empty() && std::isspace(static_cast<unsigned char>(dpi->back()))) dpi->pop_back();
  }
  return dpi;
}

KXScaleInputs KXScaleInputsFromEnvironment(bool withDisplay) {
  KXScaleInputs inputs;
  inputs.gdkScale = environment("GDK_SCALE");
  inputs.qtScaleFactor = environment("QT_SCALE_FACTOR");
  // A null name makes Xlib use DISPLAY, hence the check that it is set and not empty.
  if (withDisplay && environment("DISPLAY")) inputs.xftDpi = KXReadXftDpi(nullptr);
  return inputs;
}
