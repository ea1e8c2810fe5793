// The scale windows render at: chosen from the program's option, GDK_SCALE, QT_SCALE_FACTOR
// and the X server's Xft.dpi, in that order; the last read from a real X server of the test's
// own, its resources set with xrdb.
#include <AppKit/KXBackingScale.h>
#include <gtest/gtest.h>

#include "CommandOutput.h"
#include "OwnXServer.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using Text = std::optional<std::string>;

// An empty optional means the source is absent, while "" is a source that is present with nothing
// in it; the table covers both.
struct ChoiceCase {
  const char* what;
  Text option, gdkScale, qtScaleFactor, xftDpi;
  double scale;
  KXScaleSource source;
};

// Scales go to the nearest half and stay between 1 and 2. Xft.dpi counts in units of 96: 110 / 96
// is about 1.15 and gives 1, 120 / 96 is 1.25 and goes up to 1.5, 288 / 96 is 3 and gives 2. A
// usable but small value such as 0.5 still names its source, whereas 0 hands over to the next one.
TEST(BackingScale, TheFirstUsableSourceChooses) {
  const ChoiceCase cases[] = {
      {"nothing", {}, {}, {}, {}, 1, KXScaleSource::Default},
      {"the option", "2", {}, {}, {}, 2, KXScaleSource::Option},
      {"the option before the environment", "1", "2", "2", "192", 1, KXScaleSource::Option},
      {"the option rounded", "1.4", {}, {}, {}, 1.5, KXScaleSource::Option},
      {"GDK_SCALE", {}, "2", {}, {}, 2, KXScaleSource::GdkScale},
      {"GDK_SCALE before QT_SCALE_FACTOR", {}, "1", "2", {}, 1, KXScaleSource::GdkScale},
      {"GDK_SCALE 3 is 2", {}, "3", {}, {}, 2, KXScaleSource::GdkScale},
      {"QT_SCALE_FACTOR", {}, {}, "1.5", {}, 1.5, KXScaleSource::QtScaleFactor},
      {"QT_SCALE_FACTOR before Xft.dpi", {}, {}, "1", "192", 1, KXScaleSource::QtScaleFactor},
      {"Xft.dpi 96", {}, {}, {}, "96", 1, KXScaleSource::XftDpi},
      {"Xft.dpi 144", {}, {}, {}, "144", 1.5, KXScaleSource::XftDpi},
      {"Xft.dpi 192", {}, {}, {}, "192", 2, KXScaleSource::XftDpi},
      {"Xft.dpi 110", {}, {}, {}, "110", 1, KXScaleSource::XftDpi},
      {"Xft.dpi 120, halfway, goes up", {}, {}, {}, "120", 1.5, KXScaleSource::XftDpi},
      {"Xft.dpi 288", {}, {}, {}, "288", 2, KXScaleSource::XftDpi},
      {"a word is passed over", {}, "big", {}, "192", 2, KXScaleSource::XftDpi},
      {"zero is passed over", "0", {}, "1.5", {}, 1.5, KXScaleSource::QtScaleFactor},
      {"a negative value is passed over", {}, "-2", {}, {}, 1, KXScaleSource::Default},
      {"nan is passed over", {}, {}, "nan", {}, 1, KXScaleSource::Default},
      {"an empty value is passed over", "", {}, {}, "144", 1.5, KXScaleSource::XftDpi},
      {"trailing text is passed over", {}, "2x", {}, {}, 1, KXScaleSource::Default},
      {"a small value is 1", {}, {}, "0.5", {}, 1, KXScaleSource::QtScaleFactor},
  };
  // 1, 1.5 and 2 are exact in binary, so plain equality is enough for the scale.
  for (const ChoiceCase& c : cases) {
    const KXScaleChoice choice = KXChooseBackingScale({c.option, c.gdkScale, c.qtScaleFactor, c.xftDpi});
    EXPECT_EQ(choice.scale, c.scale) << c.what;
    EXPECT_EQ(choice.source, c.source) << c.what;
  }
}

// The environment of this process, restored when the test ends.
class SavedEnvironment {
 public:
  // The name pointers are kept as they are, so pass string literals or other text that outlives
  // the object.
  explicit SavedEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv may invalidate what getenv returned. An unset
      // variable is stored as an empty optional, so the destructor can remove it instead of
      // leaving it set to "".
      saved_.push_back({name, value ? Text(value) : Text()});
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, Text>> saved_;
};

TEST(BackingScale, XftDpiAsTheXServerHoldsIt) {
  if (commandOutput("command -v Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (commandOutput("command -v xrdb").empty()) GTEST_SKIP() << "xrdb is not installed (x11-xserver-utils)";
  // Declared before the saved environment, so on the way out DISPLAY is restored first and the
  // server goes away after that.
  OwnXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  SavedEnvironment keep({"DISPLAY", "GDK_SCALE", "QT_SCALE_FACTOR"});
  // KXScaleInputsFromEnvironment is given no display name, so DISPLAY has to lead it to the test's
  // own server.
  setenv("DISPLAY", server.display().c_str(), 1);
  // Either variable, if set by whoever runs the tests, would win over Xft.dpi and hide what the
  // server holds.
  unsetenv("GDK_SCALE");
  unsetenv("QT_SCALE_FACTOR");

  // Has to run before the loads below, since resources stay on the server once loaded.
  EXPECT_EQ(KXReadXftDpi(server.display().c_str()), std::nullopt) << "a fresh server has no Xft.dpi";
  EXPECT_EQ(KXChooseBackingScale(KXScaleInputsFromEnvironment(true)).source, KXScaleSource::Default);

  // The rows vary the separator (a tab) and put other resources around the wanted one. 168 / 96 is
  // 1.75, halfway between 1.5 and 2, and goes up.
  const struct {
    const char* resources;  // what xrdb loads
    const char* dpi;        // Xft.dpi as read back
    double scale;
  } cases[] = {{"Xft.dpi: 96", "96", 1},
               {"Xft.dpi:\t144", "144", 1.5},
               {"Xft.antialias: 1\nXft.dpi: 192\nXft.hinting: 1", "192", 2},
               {"Xft.dpi: 168", "168", 2}};
  for (const auto& c : cases) {
    // The single quotes carry real tabs and newlines through the shell. -load replaces the whole
    // resource set, so no row sees the one before; -nocpp keeps the text away from the C
    // preprocessor.
    commandOutput("printf '%s\\n' '" + std::string(c.resources) + "' | xrdb -display " + server.display() +
                  " -load -nocpp");
    EXPECT_EQ(KXReadXftDpi(server.display().c_str()), Text(c.dpi)) << c.resources;
    const KXScaleChoice fromServer = KXChooseBackingScale(KXScaleInputsFromEnvironment(true));
    EXPECT_EQ(fromServer.scale, c.scale) << c.resources;
    EXPECT_EQ(fromServer.source, KXScaleSource::XftDpi) << c.resources;
    // Offscreen, the server is not asked.
    EXPECT_EQ(KXChooseBackingScale(KXScaleInputsFromEnvironment(false)).source, KXScaleSource::Default);
  }
  // The environment goes before the server.
  setenv("QT_SCALE_FACTOR", "1", 1);
  // The server still holds 168, which would give 2, so a scale of 1 can come only from
  // QT_SCALE_FACTOR.
  EXPECT_EQ(KXChooseBackingScale(KXScaleInputsFromEnvironment(true)).scale, 1);
  setenv("GDK_SCALE", "2", 1);
  const KXScaleChoice gdk = KXChooseBackingScale(KXScaleInputsFromEnvironment(true));
  EXPECT_EQ(gdk.scale, 2);
  // The server's 168 would also give 2, so the source is what proves GDK_SCALE was used.
  EXPECT_EQ(gdk.source, KXScaleSource::GdkScale);
}

}  // namespace
