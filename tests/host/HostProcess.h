// Runs kantorix-host as a child process, the way a user does, and collects what it says.
#pragma once

#include <string>
#include <vector>

#include "KantorixContract.h"

struct HostResult {
  int exitStatus = -1;  // the exit code, or 128 + signal
  std::string out;
  std::string err;
};

// The value of --param for the parameter `id`: "ID=VALUE".
inline std::string paramArg(uint32_t id, const std::string& value) {
  return std::to_string(id) + "=" + value;
}

// Extra environment entries are "NAME=value"; `cwd`, when given, is the child's current folder.
HostResult runHostProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          const std::string& cwd = "");
// The same for any program, found on PATH when the name has no slash.
HostResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// A child that keeps running while the test watches its output.
class HostChild {
 public:
  HostChild(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& cwd = "");
  // Another program (an LV2 host, say), found on PATH when the name has no slash, with a pipe
  // to its standard input.
  HostChild(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env);
  ~HostChild();
  // Writes to the child's standard input (the second constructor's); false when it is closed.
  bool sendInput(const std::string& text);
  // Reads stdout and stderr until either contains `text` or the child exits; true when found.
  bool waitForAnyOutput(const std::string& text, double timeoutSeconds = 120);
  // Reads stdout until it contains `text` or the child exits; true when found.
  bool waitForOutput(const std::string& text, double timeoutSeconds = 120);
  void signal(int sig);
  int pid() const { return pid_; }
  HostResult wait();
  // For a failure's message: ends the child (if it still runs) and gives its exit status and
  // all it said.
  std::string endForReport();

 private:
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int inFd_ = -1;
  std::string out_, err_;
  void start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& cwd, bool inputPipe);
  void pump(int timeoutMs);
};

// The path of a fresh empty folder under the build tree, removed by the caller's fixture.
std::string makeScratchFolder(const std::string& name);
// The same for a test's name, a parameterised test's '/' made '_'.
std::string makeScratchFolderForTest(std::string testName);
void removeFolder(const std::string& path);
std::vector<std::string> folderEntries(const std::string& path);
