// Type and size checks before any read (see KXRegularFile.h).
#include <CoreFoundation/KXRegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Callers that do not want a reason may pass NULL for problem.
void say(std::string* problem, const std::string& text) {
  if (problem) *problem = text;
}

}  // namespace

int KXOpenRegularFile(const std::string& path, std::string* problem) {
  int fd;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. A call interrupted by a signal is repeated.
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    say(problem, std::strerror(errno));
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    say(problem, "is " + kindOf(info.st_mode) + ", not a regular file");
    ::close(fd);
    return -1;
  }
  // Non-blocking mode was needed only for the open, so the caller gets an ordinary blocking
  // descriptor, which it must close.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Follows symbolic links and describes the path at this moment; the file may be replaced before it
// is opened. KXOpenRegularFile checks the opened descriptor itself.
bool KXIsRegularFile(const std::string& path, std::string* problem) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    say(problem, std::strerror(errno));
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    say(problem, "is " + kindOf(info.st_mode) + ", not a regular file");
    return false;
  }
  return true;
}

bool KXReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<unsigned char>* bytes,
                       std::string* problem) {
  // Cleared first and again on failure, so a false result always leaves bytes empty.
  bytes->clear();
  const int fd = KXOpenRegularFile(path, problem);
  if (fd < 0) return false;
  struct stat info {};
  ::fstat(fd, &info);
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes) {
    say(problem, std::to_string(info.st_size) + " bytes, more than the limit of " + std::to_string(maxBytes));
    ::close(fd);
    return false;
  }
  bytes->resize(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  // The file may change while it is read: stop at its end or at the limit, whichever is first.
  for (;;) {
    if (have == bytes->size()) {
      if (have >= maxBytes + 1) break;
      // Allows one byte beyond the limit to tell a full file from one that is too long. With a
      // limit of 100 and 100 bytes read, the buffer grows to 101: the next read returns 0 at the
      // end, or 1 if the file has grown.
      bytes->resize(std::min(maxBytes + 1, have + 65536));
    }
    const ssize_t n = ::read(fd, bytes->data() + have, bytes->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      say(problem, std::strerror(errno));
      ::close(fd);
      bytes->clear();
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the part of the buffer that was never filled, as when the file shrank during the
  // read.
  bytes->resize(have);
  if (have > maxBytes) {
    say(problem, "more than the limit of " + std::to_string(maxBytes) + " bytes");
    bytes->clear();
    return false;
  }
  return true;
}
