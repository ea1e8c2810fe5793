// Whole-or-nothing output files (see KXWholeFile.h). Every temporary carries an exclusive
// flock while its writer lives: the lock goes with the process, so a later run can tell a
// file left by a dead writer (lock free) from one being written now (lock held).
#include <CoreFoundation/KXWholeFile.h>

#include <CoreFoundation/KXRegularFile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Parts {
  std::string folder;  // "." for a bare name
  std::string base;
};

Parts split(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The temporary's name fits wherever the file's own does: of a long name only the first
// bytes are taken, so that a take under a name of 240-255 bytes is not lost at the end of
// its run for a temporary name over NAME_MAX.
std::string prefixOf(const Parts& p) {
  constexpr size_t kBaseRoom = NAME_MAX - std::char_traits<char>::length("..partial-XXXXXX");
  return "." + p.base.substr(0, kBaseRoom) + ".partial-";
}

std::string join(const Parts& p, const std::string& name) {
  return p.folder == "/" ? "/" + name : p.folder + "/" + name;
}

const char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isOurs(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::strchr(kNameChars, name[i]) || name[i] == '\0') return false;
  return true;
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string s(6, 'x');
  for (char& c : s) c = kNameChars[generator() % (sizeof kNameChars - 1)];
  return s;
}

void syncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

mode_t newFileMode() {
  // umask can only be read by setting it; /proc gives it without a race between threads.
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "Umask:", 6) == 0)
        mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    std::fclose(status);
  }
  return 0666 & ~mask;
}

}  // namespace

KXWholeFile::~KXWholeFile() { discard(); }

bool KXWholeFile::open(const std::string& path, std::string* problem) {
  discard();
  path_ = path;
  const Parts parts = split(path);
  KXRemoveStalePartialFiles(path);
  struct stat info {};
  if (parts.base.empty() || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    *problem = "it is a folder";
    return false;
  }
#ifdef O_TMPFILE
  // Linking an unnamed file into place goes through /proc/self/fd.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(parts.folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      ::flock(fd_, LOCK_EX | LOCK_NB);
      return true;
    }
    // Any other failure (a missing or read-only folder) is the same for a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      *problem = std::strerror(errno);
      return false;
    }
  }
#endif
  std::string name = join(parts, prefixOf(parts) + "XXXXXX");
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *problem = std::strerror(errno);
    return false;
  }
  temporary_ = name;
  ::flock(fd_, LOCK_EX | LOCK_NB);
  ::fchmod(fd_, newFileMode());  // mkstemp makes the file private
  return true;
}

bool KXWholeFile::write(const void* bytes, std::size_t length, std::string* problem) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (length > 0) {
    const ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *problem = n < 0 ? std::strerror(errno) : "the disk took no more";
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool KXWholeFile::commit(std::string* problem) {
  if (fd_ < 0) {
    *problem = "the file is closed";
    return false;
  }
  auto fail = [&](const char* what) {
    *problem = std::string(what) + std::strerror(errno);
    discard();
    return false;
  };
  if (::fsync(fd_) != 0) return fail("");
  const Parts parts = split(path_);
  if (unnamed_) {
    // An unnamed file cannot be renamed over the old one: it gets a name of our pattern
    // first (still locked, so a sweep keeps it), and that name is renamed into place.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      std::string name = join(parts, prefixOf(parts) + randomSuffix());
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        break;
      }
      if (errno != EEXIST || attempt > 100) return fail("");
    }
  }
  if (::close(fd_) != 0) {
    fd_ = -1;
    return fail("");
  }
  fd_ = -1;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return fail("");
  temporary_.clear();
  syncFolder(parts.folder);
  return true;
}

void KXWholeFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  unnamed_ = false;
}

int KXRemoveStalePartialFiles(const std::string& path) {
  const Parts parts = split(path);
  if (parts.base.empty()) return 0;
  const std::string prefix = prefixOf(parts);
  std::vector<std::string> candidates;
  if (DIR* dir = ::opendir(parts.folder.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (isOurs(entry->d_name, prefix)) candidates.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  int removed = 0;
  for (const auto& name : candidates) {
    const std::string full = join(parts, name);
    const int fd = ::open(full.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(full.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

bool KXCanPutWholeFile(const std::string& path, std::string* problem) {
  struct stat info {};
  const bool named = ::lstat(path.c_str(), &info) == 0;
  // A name longer than the file system takes would fail only when the file is put in place,
  // after the work (a whole take).
  if (!named && errno == ENAMETOOLONG) {
    *problem = std::strerror(errno);
    return false;
  }
  if (named && S_ISLNK(info.st_mode)) {
    *problem = "it is a symbolic link, which the file would replace; name the file it points to";
    return false;
  }
  if (std::string kind; ::stat(path.c_str(), &info) == 0 && !KXIsRegularFile(path, &kind)) {
    *problem = "it " + kind;
    return false;
  }
  const std::string folder = split(path).folder;
  errno = 0;
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(folder.c_str(), W_OK) != 0) {
    *problem = std::strerror(errno ? errno : ENOTDIR);
    return false;
  }
  return true;
}
