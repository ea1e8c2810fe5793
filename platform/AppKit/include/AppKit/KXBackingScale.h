// The scale windows render at: device pixels per point, one of 1, 1.5 and 2. Views draw in
// points; a window's pixels are its point size times the scale.
//
// The choice, first usable source first: the program's own option (kantorix-host --scale),
// GDK_SCALE, QT_SCALE_FACTOR, the X server's Xft.dpi resource over 96 dpi; else 1. A value
// that is not a positive number is passed over; any other goes to the nearest of 1, 1.5 and 2.
#pragma once

#include <optional>
#include <string>

enum class KXScaleSource { Option, GdkScale, QtScaleFactor, XftDpi, Default };

struct KXScaleInputs {
  std::optional<std::string> option;
  std::optional<std::string> gdkScale;
  std::optional<std::string> qtScaleFactor;
  std::optional<std::string> xftDpi;
};

struct KXScaleChoice {
  double scale = 1;
  KXScaleSource source = KXScaleSource::Default;
};

// A positive finite number written in full ("2", "1.5", " 2 " is not one); nullopt otherwise.
std::optional<double> KXParseScale(const std::string& text);
// The nearest of 1, 1.5 and 2 to a positive value (halfway goes up).
double KXNearestBackingScale(double value);
KXScaleChoice KXChooseBackingScale(const KXScaleInputs& inputs);
// GDK_SCALE and QT_SCALE_FACTOR from the environment, and, when `withDisplay`, Xft.dpi from
// the X server $DISPLAY names. No option.
KXScaleInputs KXScaleInputsFromEnvironment(bool withDisplay);
// The Xft.dpi resource of the X display `display` (null: $DISPLAY); nullopt when the display
// cannot be opened or has no such resource.
std::optional<std::string> KXReadXftDpi(const char* display);
