/*
 * Reads a file into one buffer, or passes bytes to KXWholeFile to be written. Reading takes the
 * size from the open descriptor, then loops until the buffer is full. In both directions a failure
 * becomes a HostError carrying the path and the reason.
 */
#include "AtomicFile.h"

#include "HostError.h"

#include <CoreFoundation/KXRegularFile.h>
#include <CoreFoundation/KXWholeFile.h>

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
  // Opened without blocking and refused unless regular: a FIFO would wait for a writer.
  std::string problem;
  int fd = KXOpenRegularFile(path, &problem);
  if (fd < 0) throw HostError("cannot read '" + path + "': " + problem);
  struct stat st {};
  fstat(fd, &st);
  if (st.st_size > kMaxBytes) {
    close(fd);
    throw HostError("cannot read '" + path + "': larger than 64 MB");
  }
  // The size is fixed here: bytes appended later are not read, and an empty file skips the loop
  // and returns an empty vector.
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is taken before close(), which may overwrite errno.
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
  KXWholeFile file;
  std::string problem;
  // The chain stops at the first failure, so commit runs only after a complete write.
  if (!file.open(path, &problem) || !file.write(bytes.data(), bytes.size(), &problem) ||
      !file.commit(&problem))
    throw HostError("cannot write '" + path + "': " + problem);
}
