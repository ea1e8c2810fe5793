// Outputs appear whole or not at all, and nothing is left behind: not on a full disk, not on
// a signal, not after a kill.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the host with files limited to `bytes` (RLIMIT_FSIZE): a write past it fails (EFBIG,
// with SIGXFSZ ignored) as a full disk's ENOSPC does; 0 is a disk that takes no more bytes.
HostResult runWithFilesLimitedTo(rlim_t bytes, const std::vector<std::string>& args) {
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit limited = saved;
  limited.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limited);
  HostResult r = runHostProgram(args);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  return r;
}

HostResult runOnAFullDisk(const std::vector<std::string>& args) { return runWithFilesLimitedTo(0, args); }

struct FullDiskCase {
  const char* name;
  const char* file;               // in the scratch folder, there before the run
  std::vector<std::string> args;  // "%F" stands for that file's path
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class HostFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(HostFullDisk, KeepsTheOldFileAndReportsTheFailure) {
  const FullDiskCase& c = GetParam();
  const std::string dir = makeScratchFolder(std::string("full-") + c.name);
  const std::string path = dir + "/" + c.file;
  const std::string old(5000, 'o');
  std::ofstream(path, std::ios::binary) << old;
  std::vector<std::string> args = {"--component", kComponent, "--fast", "--duration", "0.5", "--headless"};
  for (std::string a : c.args) {
    if (auto at = a.find("%F"); at != std::string::npos) a.replace(at, 2, path);
    args.push_back(a);
  }
  const HostResult r = runOnAFullDisk(args);
  EXPECT_NE(r.exitStatus, 0) << c.name << "\n" << r.out << r.err;
  EXPECT_NE(r.err.find(c.file), std::string::npos) << c.name << ": the failure names the file\n" << r.err;
  EXPECT_EQ(contents(path), old) << c.name << ": the old file is untouched";
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{c.file}) << c.name << ": nothing else is left";
  removeFolder(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HostFullDisk,
    ::testing::Values(FullDiskCase{"screenshot", "shot.png", {"--output", "none", "--screenshot", "%F"}},
                      FullDiskCase{"trace", "take.kxf", {"--output", "none", "--save-trace", "%F"}},
                      FullDiskCase{"audio", "out.wav", {"--output", "%F"}},
                      FullDiskCase{"preset", "mine.aupreset", {"--output", "none", "--save-preset", "%F"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that cannot be written at the end costs only itself: the pitch log, too large for
// what the disk takes, fails the run, and the small outputs after it are still written.
TEST(HostOutputFiles, OneFailedOutputDoesNotStopTheOthers) {
  const std::string dir = makeScratchFolder("one-failed");
  const HostResult r =
      runWithFilesLimitedTo(8 * 1024, {"--component", kComponent, "--fast", "--headless", "--output", "none",
                                       "--pitch-log", dir + "/log.csv", "--save-trace", dir + "/take.kxf",
                                       "--save-preset", dir + "/mine.aupreset"});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("log.csv"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("trace saved to"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("preset saved to"), std::string::npos) << r.out;
  EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"mine.aupreset", "take.kxf"}));
  removeFolder(dir);
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) stop a run the same way: the audio had not
// ended, so the output is discarded, and no temporary file stays.
TEST(HostSignals, EachStopsTheRunAndLeavesNoFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = makeScratchFolder("signal-" + std::to_string(sig));
    HostChild child({"--component", kComponent, "--no-editor", "--output", dir + "/out.wav"});
    ASSERT_TRUE(child.waitForOutput("rendering in real time")) << strsignal(sig);
    child.signal(sig);
    const HostResult r = child.wait();
    EXPECT_EQ(r.exitStatus, 1) << strsignal(sig) << "\n" << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << strsignal(sig) << "\n" << r.err;
    EXPECT_TRUE(folderEntries(dir).empty()) << strsignal(sig) << " left " << folderEntries(dir).front();
    removeFolder(dir);
  }
}

// A kill cannot be caught: what it leaves (nothing, with an unnamed temporary file; a named
// one where the file system has none) is gone once the next run writes that output.
TEST(HostSignals, AKilledRunLeavesNothingAfterTheNextRun) {
  const std::string dir = makeScratchFolder("killed");
  const std::string out = dir + "/out.wav";
  for (int run = 0; run < 2; ++run) {
    HostChild child({"--component", kComponent, "--no-editor", "--output", out});
    ASSERT_TRUE(child.waitForOutput("rendering in real time"));
    child.signal(SIGKILL);
    child.wait();
  }
  for (const auto& name : folderEntries(dir)) EXPECT_EQ(name.find(".out.wav.partial-"), 0u) << name;
  const HostResult r = runHostProgram(
      {"--component", kComponent, "--no-editor", "--fast", "--duration", "0.2", "--output", out});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"out.wav"});
  removeFolder(dir);
}

}  // namespace
