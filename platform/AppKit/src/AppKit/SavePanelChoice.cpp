/*
 * Turns what was typed into absolute paths by text alone, then asks the file system about the
 * result. The folder from resolveFolder is the base for resolveFile, and checkSave takes that file
 * path together with the name as typed. Nothing is remembered between calls, so a check holds only
 * for the moment it is made.
 */
#include "SavePanelChoice.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Absolute paths as given, "~" and "~/…" in the home folder, others in `base`; then tidied.
std::string absolute(const std::string& typed, const std::string& base, const std::string& home) {
  std::filesystem::path p;
  if (typed == "~")
    p = home;
  else if (typed.rfind("~/", 0) == 0)
    p = std::filesystem::path(home) / typed.substr(2);
  else if (!typed.empty() && typed[0] == '/')
    p = typed;
  else
    p = std::filesystem::path(base) / typed;
  // Works on the text without following symbolic links. "/a/b/.." comes out as "/a/", so trailing
  // slashes are stripped after it; the size test keeps the root "/".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string quoted(const std::string& s) { return "\u201c" + s + "\u201d"; }

}  // namespace

std::string resolveFolder(const std::string& typed, const std::string& current, const std::string& home) {
  if (typed.empty()) return "";
  return absolute(typed, current, home);
}

std::string resolveFile(const std::string& name, const std::string& folder, const std::string& home,
                        const std::string& requiredType) {
  std::string file = name;
  // The match is case-sensitive: with type "png", "a.PNG" becomes "a.PNG.png".
  if (!requiredType.empty() && !endsWith(file, "." + requiredType)) file += "." + requiredType;
  return absolute(file, folder, home);
}

size_t stemLength(const std::string& name, const std::string& requiredType) {
  // A multi-part type counts whole: "a.tar.gz" gives 1 with type "tar.gz", but 5 without one.
  if (!requiredType.empty() && endsWith(name, "." + requiredType) && name.size() > requiredType.size() + 1)
    return name.size() - requiredType.size() - 1;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  // The dot must come after the first character of the last component, so ".profile" and "a.b/c"
  // are all stem.
  return dot != std::string::npos && dot > start ? dot : name.size();
}

SaveCheck checkSave(const std::string& typedName, const std::string& folder, const std::string& file) {
  SaveCheck check;
  auto refuse = [&](SaveCheck::Fault fault, const std::string& message) {
    check.fault = fault;
    check.message = message;
    return check;
  };
  // Tested on the typed name, because resolveFile may append the type and drops trailing slashes,
  // hiding both cases.
  if (typedName.empty() || typedName.back() == '/')
    return refuse(SaveCheck::NoName, "Type a name for the file.");
  // These must stay the same forms that absolute() resolves without its base.
  const bool standsAlone = typedName[0] == '/' || typedName == "~" || typedName.rfind("~/", 0) == 0;
  if (folder.empty() && !standsAlone) return refuse(SaveCheck::NoFolder, "Type the folder to save in.");
  const std::string parent = std::filesystem::path(file).parent_path().string();
  struct stat st {};
  if (stat(parent.c_str(), &st) != 0)
    return refuse(SaveCheck::FolderMissing, "The folder " + quoted(parent) + " does not exist.");
  if (!S_ISDIR(st.st_mode)) return refuse(SaveCheck::NotAFolder, quoted(parent) + " is not a folder.");
  // Creating an entry in a folder takes search permission as well as write permission.
  if (access(parent.c_str(), W_OK | X_OK) != 0)
    return refuse(SaveCheck::FolderNotWritable,
                  "You cannot save in " + quoted(parent) + ": it is not writable. Choose another folder.");
  if (stat(file.c_str(), &st) == 0) {
    const std::string leaf = std::filesystem::path(file).filename().string();
    if (S_ISDIR(st.st_mode))
      return refuse(SaveCheck::NameIsAFolder, quoted(leaf) + " is a folder. Choose another name.");
    // Not a refusal: the fault stays None.
    check.exists = true;
  }
  return check;
}

std::string homeFolder() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace kx
