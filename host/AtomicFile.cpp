#include "AtomicFile.h"

#include "HostError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Larger than any preset; a bigger file is refused rather than read into memory.
constexpr off_t kMaxBytes = 64L * 1024 * 1024;

std::string why() { return std::strerror(errno); }

}  // namespace

std::vector<unsigned char> readWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("cannot read '" + path + "': " + why());
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw HostError("cannot read '" + path + "': not a regular file");
  }
  if (st.st_size > kMaxBytes) {
    close(fd);
    throw HostError("cannot read '" + path + "': larger than 64 MB");
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string reason = n < 0 ? why() : "it shrank while being read";
      close(fd);
      throw HostError("cannot read '" + path + "': " + reason);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return bytes;
}

void writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes) {
  auto slash = path.find_last_of('/');
  std::string pattern = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                        (slash == std::string::npos ? path : path.substr(slash + 1)) + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) throw HostError("cannot write '" + path + "': " + why());
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t done = 0;
  bool ok = true;
  std::string reason;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      reason = why();
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false, reason = why();
  if (close(fd) != 0 && ok) ok = false, reason = why();
  if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false, reason = why();
  if (!ok) {
    unlink(name.data());
    throw HostError("cannot write '" + path + "': " + reason);
  }
}
