// Closing the editor's window the way a user does, through the window manager's close
// request (WM_DELETE_WINDOW) on a real X server, ends the host with status 0. An output file
// is kept when the audio had ended and discarded when the input had not been played through;
// either way no partly written file is left.
#include "AudioFiles.h"
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

class HostWindowClose : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = std::getenv("KANTORIX_TEST_DISPLAY");
    if (!d || !*d)
      GTEST_SKIP() << "KANTORIX_TEST_DISPLAY is not set: start the test X server "
                      "(source scripts/services.sh; start_test_services)";
    display = d;
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir.empty()) removeFolder(dir);
  }

  // Sends the close request to the child's window; the helper's exit status.
  int closeWindowOf(const HostChild& child) {
    std::string command =
        "DISPLAY=" + display + " '" KANTORIX_SEND_WINDOW_CLOSE "' " + std::to_string(child.pid()) + " 60";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string display, dir;
};

TEST_F(HostWindowClose, AfterTheAudioKeepsTheOutput) {
  HostChild child({"--component", kComponent, "--duration", "1", "--output", dir + "/out.wav"},
                  {"DISPLAY=" + display});
  ASSERT_TRUE(child.waitForOutput("editor: in a window")) << child.endForReport();
  ASSERT_TRUE(child.waitForOutput("close the editor window to quit")) << child.endForReport();
  ASSERT_EQ(closeWindowOf(child), 0);
  // A host that ignored the request would run on; the child is killed when the test ends.
  ASSERT_TRUE(child.waitForOutput("summary: ", 120)) << "the run did not end on the close request";
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("output written to " + dir + "/out.wav"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(readClip(dir + "/out.wav").frames, 48000u);
}

TEST_F(HostWindowClose, DuringTheAudioDiscardsTheOutput) {
  // The 20 s demo in real time: the window is closed long before its end.
  HostChild child({"--component", kComponent, "--output", dir + "/out.wav"}, {"DISPLAY=" + display});
  ASSERT_TRUE(child.waitForOutput("rendering in real time")) << child.endForReport();
  ASSERT_EQ(closeWindowOf(child), 0);
  // A host that ignored the request would run on; the child is killed when the test ends.
  ASSERT_TRUE(child.waitForOutput("summary: ", 120)) << "the run did not end on the close request";
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("window closed before the end of the input: output discarded"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("summary: "), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{}) << "neither the output nor its temporary is left";
}

// Without an output file there is nothing to discard: closing ends a run whose audio has not
// ended, as it ends one that has.
TEST_F(HostWindowClose, DuringTheAudioWithoutAFileEndsTheRun) {
  HostChild child({"--component", kComponent, "--output", "none"}, {"DISPLAY=" + display});
  ASSERT_TRUE(child.waitForOutput("rendering in real time")) << child.endForReport();
  ASSERT_EQ(closeWindowOf(child), 0);
  // A host that ignored the request would run on; the child is killed when the test ends.
  ASSERT_TRUE(child.waitForOutput("summary: ", 120)) << "the run did not end on the close request";
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("tap blocks delivered: "), std::string::npos) << r.out;
}

}  // namespace
