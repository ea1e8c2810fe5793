// The editor's window as the desktop sees it on a real X server: its class is the desktop
// entry's StartupWMClass (so the entry and the window are one application) and it carries the
// application's icon.
#include "CommandOutput.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// The StartupWMClass of the desktop entry the build made.
std::string desktopEntryWindowClass() {
  std::ifstream in(std::string(KANTORIX_BINARY_DIR) + "/desktop/kantorix.desktop");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("StartupWMClass=", 0) == 0) return line.substr(15);
  return "";
}

TEST(HostWindowIdentity, TheWindowHasTheDesktopEntrysClassAndTheApplicationIcon) {
  const char* d = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!d || !*d) GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set (scripts/services.sh)";
  const std::string display = d;
  const std::string windowClass = desktopEntryWindowClass();
  ASSERT_FALSE(windowClass.empty());

  HostChild child({"--component", kComponent, "--duration", "0.5", "--output", "none"},
                  {"DISPLAY=" + display});
  ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
  const std::string window = commandOutput("DISPLAY=" + display + " xdotool search --pid " +
                                           std::to_string(child.pid()) + " | head -1");
  ASSERT_FALSE(window.empty()) << "no window of the host on " << display;
  const std::string xprop = "DISPLAY=" + display + " xprop -id " + window + " ";
  EXPECT_EQ(commandOutput(xprop + "WM_CLASS"),
            "WM_CLASS(STRING) = \"" + windowClass + "\", \"" + windowClass + "\"");
  // Width and height, the first two numbers of the property: the 256-pixel icon.
  const std::string icon = commandOutput(xprop + "-f _NET_WM_ICON 32c -len 16 _NET_WM_ICON");
  EXPECT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = 256, 256", 0), 0u) << icon;

  const std::string close =
      "DISPLAY=" + display + " '" KANTORIX_SEND_WINDOW_CLOSE "' " + std::to_string(child.pid()) + " 60";
  const int status = std::system(close.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  HostResult r = child.wait();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace
