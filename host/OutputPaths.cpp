#include "OutputPaths.h"

#include "HostError.h"

#include <CoreFoundation/KXRegularFile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each option that names a file to write, with that name.
std::vector<std::pair<std::string, std::string>> namedOutputs(const HostOptions& o) {
  std::vector<std::pair<std::string, std::string>> named;
  if (o.output != "auto" && o.output != "jack" && o.output != "none")
    named.emplace_back("--output", o.output);
  if (!o.pitchLog.empty() && o.pitchLog != "-") named.emplace_back("--pitch-log", o.pitchLog);
  if (!o.screenshot.empty()) named.emplace_back("--screenshot", o.screenshot);
  if (!o.saveTrace.empty()) named.emplace_back("--save-trace", o.saveTrace);
  if (!o.savePreset.empty()) named.emplace_back("--save-preset", o.savePreset);
  return named;
}

// The file can be made where it is named: its folder exists and takes files, and what has
// the name now is a regular file, if anything. The file is put in place under its name, so a
// FIFO, a device or a symbolic link there would be replaced (/dev/stdout, when run as root).
void checkWritable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw HostError("cannot write '" + path +
                    "': it is a symbolic link, which the file would replace; name the file it points to");
  if (std::string problem; ::stat(path.c_str(), &st) == 0 && !KXIsRegularFile(path, &problem))
    throw HostError("cannot write '" + path + "': it " + problem);
  const std::string folder =
      fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
  errno = 0;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(folder.c_str(), W_OK) != 0)
    throw HostError("cannot write '" + path + "': " + std::strerror(errno ? errno : ENOTDIR));
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ea, eb, ee;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (!ea && !eb && ca == cb) return true;
  return fs::equivalent(a, b, ee) && !ee;
}

}  // namespace

void checkOutputPaths(const HostOptions& o) {
  const auto named = namedOutputs(o);
  for (const auto& [option, path] : named) checkWritable(path);
  for (size_t i = 0; i < named.size(); ++i)
    for (size_t j = i + 1; j < named.size(); ++j)
      if (sameFile(named[i].second, named[j].second))
        throw HostError(named[i].first + " and " + named[j].first + " both name '" + named[j].second + "'",
                        kExitUsage);
  // The audio may go back into the file it came from (it is read whole first); anything else
  // written there would take the recording's place.
  const bool inputIsFile = o.inputGiven && !o.inputIsDemo() && !o.inputIsLive();
  for (const auto& [option, path] : named)
    if (inputIsFile && option != "--output" && sameFile(o.input, path))
      throw HostError(option + " '" + path + "' would write over the input", kExitUsage);
}
