// What the save panel makes of what the user typed: the folder and the file the name and the
// folder fields point to, and why a choice cannot be saved to (a refusal the panel shows).
#pragma once

#include <string>

namespace kx {

// The folder typed into the folder field: "~" is the home folder, a relative path is taken in
// `current`; "." and ".." steps are resolved and no trailing slash is kept. Empty when nothing
// was typed.
std::string resolveFolder(const std::string& typed, const std::string& current, const std::string& home);

// The file the name field points to: an absolute name (or "~/…") stands alone, any other is
// taken in `folder`; `requiredType` is appended when the name does not already end with it.
std::string resolveFile(const std::string& name, const std::string& folder, const std::string& home,
                        const std::string& requiredType);

// The part of `name` that is its stem: before ".type" (or before the last dot).
size_t stemLength(const std::string& name, const std::string& requiredType);

struct SaveCheck {
  enum Fault { None, NoName, NoFolder, FolderMissing, NotAFolder, FolderNotWritable, NameIsAFolder };
  Fault fault = None;
  std::string message;  // what the panel says, empty when the file can be saved
  bool exists = false;  // a file of that name is there (the user is asked before it is replaced)
};
// Whether `file` (from resolveFile) can be written, as the file system says now. `folder` is
// the resolved folder field, empty when nothing was typed there (a fault only when the name
// is not a path of its own).
SaveCheck checkSave(const std::string& typedName, const std::string& folder, const std::string& file);

// The home folder ($HOME, else the password database's).
std::string homeFolder();

}  // namespace kx
