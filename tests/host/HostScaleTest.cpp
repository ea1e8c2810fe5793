// The editor window's scale as kantorix-host chooses it: --scale, else GDK_SCALE, else
// QT_SCALE_FACTOR, else the X server's Xft.dpi (a real window on an X server of the test's
// own, its resources set with xrdb), else 1. What tells: the pixels of the screenshot, and
// the X window's size.
#include "CommandOutput.h"
#include "HostProcess.h"
#include "OwnXServer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// Width and height of a PNG file, from its header; {0, 0} when it is not one.
std::pair<int, int> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  auto word = [&](int at) {
    return int(header[at]) << 24 | int(header[at + 1]) << 16 | header[at + 2] << 8 | header[at + 3];
  };
  return {word(16), word(20)};
}

// Nothing the test's own environment says about scales reaches the host unless a case sets it.
const std::vector<std::string> kNoScale = {"GDK_SCALE=", "QT_SCALE_FACTOR="};

TEST(HostScale, OffscreenTheOptionThenTheEnvironmentChoose) {
  const std::string folder = makeScratchFolder("HostScale");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int width;  // of the screenshot; the editor is 852×696 points
  } cases[] = {
      {"nothing", {}, {}, 852},
      {"--scale 2", {"--scale", "2"}, {}, 1704},
      {"--scale 1.5", {"--scale", "1.5"}, {}, 1278},
      {"--scale 1.3 is 1.5", {"--scale", "1.3"}, {}, 1278},
      {"GDK_SCALE=2", {}, {"GDK_SCALE=2"}, 1704},
      {"QT_SCALE_FACTOR=1.5", {}, {"QT_SCALE_FACTOR=1.5"}, 1278},
      {"GDK_SCALE before QT_SCALE_FACTOR", {}, {"GDK_SCALE=1", "QT_SCALE_FACTOR=2"}, 852},
      {"--scale before GDK_SCALE", {"--scale", "1"}, {"GDK_SCALE=2"}, 852},
      {"a GDK_SCALE that is no number is passed over", {}, {"GDK_SCALE=big", "QT_SCALE_FACTOR=2"}, 1704},
  };
  for (const auto& c : cases) {
    const std::string shot = folder + "/shot.png";
    std::vector<std::string> args = {"--component", kComponent, "--headless", "--fast",       "--duration",
                                     "0.2",         "--output", "none",       "--screenshot", shot};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = kNoScale;
    env.insert(env.end(), c.env.begin(), c.env.end());
    const HostResult r = runHostProgram(args, env);
    ASSERT_EQ(r.exitStatus, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(pngSize(shot), std::make_pair(c.width, c.width * 696 / 852)) << c.what;
  }
  removeFolder(folder);
}

TEST(HostScale, AScaleThatIsNoPositiveNumberIsRefused) {
  for (const char* bad : {"0", "-1", "two", "", "nan", "inf"}) {
    const HostResult r = runHostProgram({"--component", kComponent, "--headless", "--scale", bad}, kNoScale);
    EXPECT_EQ(r.exitStatus, 2) << bad;
    EXPECT_NE(r.err.find("--scale"), std::string::npos) << bad << ": " << r.err;
  }
}

TEST(HostScale, TheXServersXftDpiChoosesForARealWindow) {
  if (commandOutput("command -v Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
  if (commandOutput("command -v xrdb").empty()) GTEST_SKIP() << "xrdb is not installed (x11-xserver-utils)";
  OwnXServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string display = "DISPLAY=" + server.display();
  const struct {
    const char* dpi;
    std::vector<std::string> env;
    const char* geometry;  // of the X window
  } cases[] = {{"96", {}, "852x696"},
               {"144", {}, "1278x1044"},
               {"192", {}, "1704x1392"},
               {"192", {"GDK_SCALE=1"}, "852x696"}};
  for (const auto& c : cases) {
    commandOutput("echo 'Xft.dpi: " + std::string(c.dpi) + "' | " + display + " xrdb -load -nocpp");
    std::vector<std::string> env = kNoScale;
    env.insert(env.end(), c.env.begin(), c.env.end());
    env.push_back(display);
    HostChild child({"--component", kComponent, "--duration", "0.2", "--output", "none"}, env);
    ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << c.dpi << child.endForReport();
    const std::string window =
        commandOutput(display + " xdotool search --sync --pid " + std::to_string(child.pid()) + " | head -1");
    ASSERT_FALSE(window.empty()) << "no window of the host on " << server.display();
    const std::string geometry = commandOutput(display + " xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find(std::string("Geometry: ") + c.geometry), std::string::npos)
        << "Xft.dpi " << c.dpi << ": " << geometry;
    const std::string close =
        display + " '" KANTORIX_SEND_WINDOW_CLOSE "' " + std::to_string(child.pid()) + " 60";
    const int status = std::system(close.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(child.wait().exitStatus, 0) << c.dpi;
  }
}

}  // namespace
