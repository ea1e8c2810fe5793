// --alert-errors, the desktop entry's: a run that cannot start shows why in an alert window on
// the test X server, as well as on stderr, and exits with its status once OK is pressed;
// without a display it only prints.
#include "HostProcess.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// No JACK server runs under this name, so --input jack cannot start.
const std::string kNoServer = "JACK_DEFAULT_SERVER=kantorix-no-such-server";

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct AlertCase {
  const char* name;
  std::vector<std::string> args;
  int exitStatus;
  const char* says;  // the reason, on stderr and in the alert
};

void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.name; }

class HostFailureAlert : public ::testing::TestWithParam<AlertCase> {};

// Runs the host on the test X server, finds its alert, checks it names the reason, presses OK.
void expectAlertThenStatus(const std::vector<std::string>& args, int exitStatus, const std::string& says) {
  const std::string display = std::getenv("DISPLAY");
  HostChild child(args, {"DISPLAY=" + display, kNoServer});
  ASSERT_TRUE(child.waitForAnyOutput(says));
  const std::string x = "DISPLAY=" + display + " timeout 30 xdotool ";
  const std::string alert = commandOutput(x + "search --sync --onlyvisible --pid " +
                                          std::to_string(child.pid()) + " 2>/dev/null | head -1");
  ASSERT_FALSE(alert.empty()) << "no alert window";
  // The reason is the alert's headline and so its title.
  EXPECT_NE(commandOutput(x + "getwindowname " + alert).find(says), std::string::npos);
  commandOutput(x + "windowfocus --sync " + alert + " key Return");
  HostResult r = child.wait();
  EXPECT_EQ(r.exitStatus, exitStatus) << r.err;
  EXPECT_EQ(occurrences(r.err, says), 1u) << r.err;
}

TEST_P(HostFailureAlert, TheReasonIsShownInAnAlertAndOkEndsTheRunWithItsStatus) {
  if (auto why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  expectAlertThenStatus(GetParam().args, GetParam().exitStatus, GetParam().says);
}

// From the desktop the editor's window is all there is to see and to close: a unit whose editor
// cannot be found (a broken install) would have run unseen, a live input for ever.
TEST(HostFailureAlertWithDisplay, ARunWithoutItsEditorIsRefused) {
  if (auto why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;
  const std::string dir = makeScratchFolder("alert-without-editor");
  const std::string component = dir + "/NoEditor.component";
  std::filesystem::copy(std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component", component,
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(component + "/Contents/Resources/KantorixCocoaUI.bundle");
  expectAlertThenStatus({"--alert-errors", "--component", component, "--duration", "1"}, 1,
                        "editor not available");
  removeFolder(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, HostFailureAlert,
    ::testing::Values(
        AlertCase{"no_jack_server", {"--alert-errors", "--input", "jack"}, 1, "no JACK server is running"},
        AlertCase{"malformed_command_line", {"--alert-errors", "--input"}, 2, "needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Scripts never wait on a window: without a display the refusal is printed once, and the run
// ends at once with its status.
TEST(HostFailureAlertWithoutDisplay, OnlyPrints) {
  HostResult r = runHostProgram({"--alert-errors", "--input", "jack"}, {kNoServer});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(occurrences(r.err, "no JACK server is running"), 1u) << r.err;
  EXPECT_EQ(r.err.find("NSAlert"), std::string::npos) << r.err;
}

}  // namespace
