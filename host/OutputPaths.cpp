/*
 * Gathers the options that name a file to write into one list of option and path pairs, and tests
 * it. checkOutputPaths asks first whether each path can be written, then whether two are one file,
 * then whether anything but --output would land on the input; the first problem throws and ends
 * the checks. namesOutputFiles reads the same list, so both agree on which options count.
 */
#include "OutputPaths.h"

#include "HostError.h"

#include <CoreFoundation/KXWholeFile.h>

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
  // Listed with its suffix, so --save-trace a and --output a.kxf are caught as one file.
  if (!o.saveTrace.empty()) named.emplace_back("--save-trace", savedTracePath(o.saveTrace));
  if (!o.savePreset.empty()) named.emplace_back("--save-preset", o.savePreset);
  return named;
}

void checkWritable(const std::string& path) {
  if (std::string problem; !KXCanPutWholeFile(path, &problem))
    throw HostError("cannot write '" + path + "': " + problem);
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ea, eb, ee;
  // weakly_canonical accepts paths whose last parts do not exist yet, as outputs often do not.
  // equivalent then finds what names cannot show, such as two hard links to one file; an error
  // there counts as different.
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (!ea && !eb && ca == cb) return true;
  return fs::equivalent(a, b, ee) && !ee;
}

}  // namespace

std::string savedTracePath(const std::string& path) {
  const std::string suffix = ".kxf";
  // The size test comes first: the unsigned subtraction would wrap for a path shorter than the
  // suffix. Case counts, so "take.KXF" becomes "take.KXF.kxf".
  const bool hasSuffix =
      path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  return hasSuffix ? path : path + suffix;
}

bool namesOutputFiles(const HostOptions& o) { return !namedOutputs(o).empty(); }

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
