/*
 * Starts a program with fork and exec, gathers its stdout and stderr through pipes, and reports
 * how it ended. Both constructors go through start(), which leaves the parent holding the read
 * ends. From then on pump() is what moves bytes into out_ and err_, called in a loop by the two
 * waiting methods and by wait(), so text read while watching for a line is still in the final
 * result. wait() reaps the child and comes last; the free run functions are a constructor followed
 * by wait().
 */
#include "HostProcess.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

HostChild::HostChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& cwd) {
  start(KANTORIX_HOST_PROGRAM, args, env, cwd, false);
}

HostChild::HostChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  start(program, args, env, "", true);
}

void HostChild::start(const std::string& programName, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& cwd, bool inputPipe) {
  int out[2], err[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || pipe(err) != 0 || (inputPipe && pipe(in) != 0))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  // Children run headless unless a test gives them a display: a window would wait to be closed.
  // In sanitizer builds, the caches fontconfig keeps for the life of a process are no leak.
  std::vector<std::string> settings = {"DISPLAY=", "WAYLAND_DISPLAY=",
                                       "LSAN_OPTIONS=print_suppressions=0:suppressions=" KANTORIX_SOURCE_DIR
                                       "/tests/sanitizer/lsan.supp"};
  settings.insert(settings.end(), env.begin(), env.end());
  // Each setting replaces the inherited entries of the same name, and a later one wins: a test's
  // "DISPLAY=:5" first erases the "DISPLAY=" put in above.
  for (const auto& e : settings) {
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(environment, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    environment.push_back(e);
  }
  // These arrays point into the strings' own buffers, so program, copies and environment must not
  // change or go away before the exec.
  std::vector<char*> argv, envp;
  std::string program = programName;
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // Originals left open would survive the exec beside the duplicates.
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (inputPipe) dup2(in[0], STDIN_FILENO), close(in[0]), close(in[1]);
    if (program.find('/') == std::string::npos) {
      // execvp takes no environment argument, so it is set through environ; PATH is then the one
      // in the child's settings.
      environ = envp.data();
      execvp(program.c_str(), argv.data());
    } else {
      execve(program.c_str(), argv.data(), envp.data());
    }
    // Reached only when the exec failed. _exit skips the exit handlers and buffered output the
    // fork copied from the test process.
    _exit(127);
  }
  // While the parent held a write end, read() would never report the end of the child's output.
  close(out[1]);
  close(err[1]);
  if (inputPipe) close(in[0]), inFd_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
}

HostChild::~HostChild() {
  // After wait() pid_ is -1, and kill(-1) would address every process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
  if (inFd_ >= 0) close(inFd_);
}

bool HostChild::sendInput(const std::string& text) {
  if (inFd_ < 0) return false;
  // A child that has gone must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  return write(inFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool HostChild::waitForAnyOutput(const std::string& text, double timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  // Text collected by earlier calls counts too, so a match already there returns at once.
  while (out_.find(text) == std::string::npos && err_.find(text) == std::string::npos) {
    if ((outFd_ < 0 && errFd_ < 0) || std::chrono::steady_clock::now() > until) return false;
    pump(100);
  }
  return true;
}

void HostChild::pump(int timeoutMs) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (poll(fds, 2, timeoutMs) <= 0) return;
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    // A hang-up can arrive with data still in the pipe, so the descriptor is closed only once
    // read() gives nothing more.
    if (n > 0)
      (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
    else {
      close(fds[i].fd);
      (i == 0 ? outFd_ : errFd_) = -1;
    }
  }
}

bool HostChild::waitForOutput(const std::string& text, double timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (out_.find(text) == std::string::npos) {
    if (outFd_ < 0 || std::chrono::steady_clock::now() > until) return false;
    // This drains stderr as well, so a child that writes much there does not block on a full pipe.
    pump(100);
  }
  return true;
}

void HostChild::signal(int sig) { kill(pid_, sig); }

std::string HostChild::endForReport() {
  signal(SIGKILL);  // one that has not ended by itself may hang
  const HostResult r = wait();
  return "\nthe program (status " + std::to_string(r.exitStatus) + ") said:\n" + r.out + r.err;
}

HostResult HostChild::wait() {
  // A child that reads its input sees its end now.
  if (inFd_ >= 0) close(inFd_), inFd_ = -1;
  // Reading to the end comes before waitpid: a child stuck writing to a full pipe would never
  // exit.
  while (outFd_ >= 0 || errFd_ >= 0) {
    // A closed descriptor gets fd -1, which poll ignores.
    pump(1000);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  HostResult r;
  // An exit code of 2 stays 2; death by SIGKILL (9) gives 137.
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = out_;
  r.err = err_;
  return r;
}

HostResult runHostProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& cwd) {
  HostChild child(args, env, cwd);
  return child.wait();
}

HostResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  HostChild child(program, args, env);
  return child.wait();
}

std::string makeScratchFolderForTest(std::string testName) {
  for (char& c : testName)
    if (c == '/') c = '_';
  return makeScratchFolder(testName);
}

std::string makeScratchFolder(const std::string& name) {
  // The process id keeps test processes running side by side apart; remove_all clears what an
  // earlier process with the same id left.
  std::string path =
      std::string(KANTORIX_BINARY_DIR) + "/tests/host/scratch/" + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

void removeFolder(const std::string& path) { std::filesystem::remove_all(path); }

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  // directory_iterator gives no particular order.
  std::sort(names.begin(), names.end());
  return names;
}
