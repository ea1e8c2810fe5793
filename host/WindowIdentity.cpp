#include "WindowIdentity.h"

#include <AppKit/NSApplication.h>

#include <filesystem>
#include <string>

namespace {

// The desktop entry's name (kantorix.desktop), which is its StartupWMClass and its icon's name.
constexpr const char* kWindowClass = "kantorix";

// The application icon installed beside the program (share/icons beside its bin/), or the one
// the artwork program drew in the build tree; "" when neither is there.
std::string applicationIconPath() {
  std::error_code ec;
  const std::filesystem::path top =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  if (ec) return "";
  for (const char* icon : {"share/icons/hicolor/256x256/apps/kantorix.png", "artwork/icons/kantorix-256.png"})
    if (std::filesystem::is_regular_file(top / icon, ec)) return (top / icon).string();
  return "";
}

}  // namespace

void useKantorixWindowIdentity() { NSApplication::kxSetWindowIdentity(kWindowClass, applicationIconPath()); }
