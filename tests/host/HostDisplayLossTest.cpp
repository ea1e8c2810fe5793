// The X server going away under the editor's window (killed, crashed, restarted) ends the
// host as closing the window does: a take whose audio had ended is kept whole, one cut short
// is discarded, and no temporary file is left. Each test starts an X server of its own and
// stops it under the running host. A display already gone when the host starts (a stale
// DISPLAY) gives an offscreen run.
#include "AudioFiles.h"
#include "HostProcess.h"
#include "OwnXServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// A display number no X server has, held so while the object lives. A server started by
// -displayfd (as the other tests' are) takes the lowest number whose socket it can make, often
// that of a server just stopped; so the number of the test's own server, stopped, would not
// do. Here the number's socket in the abstract namespace, which a server makes first, is bound
// (not listened on): no server can take the number, and a client is refused at once.
class UnservedDisplay {
 public:
  UnservedDisplay() {
    for (int n = 400; n < 500 && display_.empty(); ++n) {
      const std::string number = std::to_string(n), path = "/tmp/.X11-unix/X" + number;
      if (std::filesystem::exists(path) || std::filesystem::exists("/tmp/.X" + number + "-lock")) continue;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, path.data(), path.size());  // sun_path[0] = 0: abstract
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return;
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        continue;
      }
      fd_ = fd;
      display_ = ":" + number;
    }
  }
  ~UnservedDisplay() {
    if (fd_ >= 0) close(fd_);
  }
  UnservedDisplay(const UnservedDisplay&) = delete;
  UnservedDisplay& operator=(const UnservedDisplay&) = delete;

  // ":N", or empty when no number could be held.
  const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

class HostDisplayLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(server.display(), "") << "Xvfb did not start";
    dir = makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir.empty()) removeFolder(dir);
  }

  // Runs the host on the test's server, stops the server once the host has said `moment`,
  // and waits for the host to end.
  HostResult runUntilTheDisplayGoes(const std::vector<std::string>& args, const std::string& moment) {
    HostChild child(args, {"DISPLAY=" + server.display()});
    EXPECT_TRUE(child.waitForOutput("editor: in a window"));
    EXPECT_TRUE(child.waitForOutput(moment));
    server.stop();
    // A host that ignored the loss would wait on; the child is killed when the test ends.
    EXPECT_TRUE(child.waitForOutput("summary: ", 120)) << "the run did not end with its display";
    return child.wait();
  }

  OwnXServer server;
  std::string dir;
};

TEST_F(HostDisplayLoss, AfterTheAudioKeepsTheOutput) {
  HostResult r =
      runUntilTheDisplayGoes({"--component", kComponent, "--duration", "1", "--output", dir + "/out.wav"},
                             "close the editor window to quit");
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("the display went away after the audio had ended: the run ends, the output is kept\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("output written to " + dir + "/out.wav"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"out.wav"});
  EXPECT_EQ(readClip(dir + "/out.wav").frames, 48000u);
}

TEST_F(HostDisplayLoss, DuringTheAudioDiscardsTheOutput) {
  // The 20 s demo in real time: the display goes long before its end.
  HostResult r = runUntilTheDisplayGoes({"--component", kComponent, "--output", dir + "/out.wav"},
                                        "rendering in real time");
  // Not the user's choice, as closing the window is: the run failed to do what it was asked.
  EXPECT_EQ(r.exitStatus, 1) << r.err << r.out;
  EXPECT_EQ(r.err, "kantorix-host: the display went away before the end of the input; output discarded\n");
  EXPECT_EQ(r.out.find("output written"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{}) << "neither the output nor its temporary is left";
}

TEST_F(HostDisplayLoss, ADisplayGoneBeforeTheStartGivesAnOffscreenRun) {
  const UnservedDisplay gone;
  ASSERT_NE(gone.display(), "") << "no display number free to hold";
  // Were the editor put in an invisible window, the run would wait for it to be closed.
  HostChild child({"--component", kComponent, "--fast", "--duration", "1", "--output", dir + "/out.wav"},
                  {"DISPLAY=" + gone.display()});
  if (!child.waitForOutput("summary: ", 60)) {
    ADD_FAILURE() << "the run did not end";
    child.signal(SIGKILL);
  }
  HostResult r = child.wait();
  ASSERT_EQ(r.exitStatus, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("editor: offscreen (headless)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("cannot open the display DISPLAY=" + gone.display() + " ("), std::string::npos)
      << r.err;
  EXPECT_EQ(readClip(dir + "/out.wav").frames, 48000u);
}

}  // namespace
