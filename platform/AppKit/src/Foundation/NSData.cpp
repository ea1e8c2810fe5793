/*
 * Byte buffers that can be compared, copied, and read from or written to files. The factories and
 * operations work on bytes_, the vector that the mutable variant grows in place. writeToFile hands
 * that vector to one of two helpers: one prepares a temporary beside the target and renames it
 * over the target, the other truncates and writes the target directly. Failures reach the caller
 * as nil or NO. The state shared between threads is the atomic hook pointer, which may be replaced
 * while another thread is writing.
 */
#include <Foundation/NSData.h>

#include <Foundation/NSString.h>
#include <CoreFoundation/KXRegularFile.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

std::atomic<NSDataAtomicWriteHook> gAtomicWriteHook{nullptr};

// write(2) may accept fewer bytes than asked, so the loop resumes after the accepted part: if 60
// of 100 bytes are taken, the next call passes the remaining 40. An empty buffer succeeds without
// a call.
bool writeAll(int fd, const std::uint8_t* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // Zero progress counts as failure too, or the loop could spin for ever.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The permission bits a new file gets: 0666 less the process's umask, read from /proc
// (umask(2) can only be read by changing it, which would race with other threads).
mode_t newFileMode() {
  // 022 is the fallback when no Umask line can be read; it gives 0666 & ~022 = 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string folder = folderOf(path);
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path that ends in a slash names no file to replace.
  if (name.empty()) return false;
  // The temporary's name must fit wherever the file's own does (NAME_MAX): of a long name only
  // the first bytes are taken.
  constexpr size_t kNameRoom = NAME_MAX - std::char_traits<char>::length("..XXXXXX");
  // The temporary lives in the target's own folder because rename(2) cannot cross file systems.
  // With NAME_MAX at 255, kNameRoom is 255 - 8 = 247, so the longest temporary name is exactly 255
  // bytes.
  std::string temporary = folder + "/." + name.substr(0, kNameRoom) + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;  // a missing or read-only folder
  struct stat existing {};
  // mkstemp creates the file as 0600 and fchmod ignores the umask, so the final bits are worked
  // out here: those of the file being replaced, or else those of a new file.
  mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on incomplete data.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even after an earlier
  // step failed.
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    // The hook gets the complete, closed temporary while the target still has its old contents;
    // returning false abandons the write and the temporary is removed.
    NSDataAtomicWriteHook hook = gAtomicWriteHook.load(std::memory_order_acquire);
    if (hook && !hook(temporary.c_str())) ok = false;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here no longer affects the result.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The open already truncates the target, so a later failure returns false with the old contents
// gone. The kernel applies the umask to 0666 here, which is why newFileMode is not needed.
bool writeInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes.data(), bytes.size());
  return (::close(fd) == 0) && ok;
}

}  // namespace

// Null removes the hook. A write loads the pointer once, so a write already past that load still
// calls the previous hook, which must therefore stay callable.
void NSDataSetAtomicWriteHook(NSDataAtomicWriteHook hook) {
  gAtomicWriteHook.store(hook, std::memory_order_release);
}

std::shared_ptr<NSData> NSData::data() { return alloc<NSData>(); }

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, NSUInteger length) {
  if (!bytes && length) return nil;
  auto* p = static_cast<const std::uint8_t*>(bytes);
  return alloc<NSData>(std::vector<std::uint8_t>(p, p + length));
}

// A nil source gives empty data, not nil.
std::shared_ptr<NSData> NSData::dataWithData(const std::shared_ptr<NSData>& other) {
  return other ? alloc<NSData>(other->bytes_) : alloc<NSData>();
}

std::shared_ptr<NSData> NSData::dataWithContentsOfFile(NSStringArg path) {
  if (path.isNil() || path.str().empty()) return nil;
  // Only a regular file: a FIFO would block the reader (the main thread) until a writer came.
  int fd = KXOpenRegularFile(path.str(), nullptr);
  if (fd < 0) return nil;
  struct stat info {};
  ::fstat(fd, &info);
  std::vector<std::uint8_t> bytes;
  // The size is only a hint for reserving: files under /proc report 0, and a file may grow or
  // shrink meanwhile. The loop below reads until end of file whatever the size said.
  if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // Bytes read before the error are discarded, so a caller never takes a partial file for a
      // whole one.
      return nil;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return alloc<NSData>(std::move(bytes));
}

std::shared_ptr<NSData> NSData::copy() const { return alloc<NSData>(bytes_); }

std::shared_ptr<NSMutableData> NSData::mutableCopy() const { return alloc<NSMutableData>(bytes_); }

BOOL NSData::isEqualToData(const std::shared_ptr<NSData>& other) const {
  return other && other->bytes_ == bytes_;
}

BOOL NSData::writeToFile(NSStringArg path, BOOL atomically) const {
  if (path.isNil() || path.str().empty()) return NO;
  return atomically ? writeAtomically(path.str(), bytes_) : writeInPlace(path.str(), bytes_);
}

bool NSData::isEqual(const NSObject* other) const {
  auto* d = dynamic_cast<const NSData*>(other);
  return d && d->bytes_ == bytes_;
}

// Buffers of equal length that differ only after byte 80 share a hash, and isEqual tells them
// apart. Changing a mutable buffer can change its hash, so it must not be altered while it is a
// key in a hashed collection.
std::size_t NSData::hash() const {
  std::size_t h = 1469598103934665603ull;  // FNV-1a over at most the first 80 bytes, as Cocoa hashes a prefix
  for (size_t i = 0; i < bytes_.size() && i < 80; ++i) h = (h ^ bytes_[i]) * 1099511628211ull;
  return h ^ bytes_.size();
}

std::string NSData::description() const {
  static const char* digits = "0123456789abcdef";
  std::string out = "<";
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Groups of four bytes are set apart by a space: the bytes 1 to 5 print as <01020304 05>.
    if (i && i % 4 == 0) out += ' ';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 15];
  }
  return out + ">";
}

std::shared_ptr<NSMutableData> NSMutableData::data() { return alloc<NSMutableData>(); }

// The reservation stops at 64 << 20 = 67108864 bytes; beyond that the vector grows as data
// arrives. The length starts at 0 whatever the capacity.
std::shared_ptr<NSMutableData> NSMutableData::dataWithCapacity(NSUInteger capacity) {
  auto data = alloc<NSMutableData>();
  // A capacity is a hint: an absurd one must not fail or exhaust memory up front.
  data->bytes_.reserve(std::min<NSUInteger>(capacity, 64u << 20));
  return data;
}

std::shared_ptr<NSMutableData> NSMutableData::dataWithLength(NSUInteger length) {
  return alloc<NSMutableData>(std::vector<std::uint8_t>(length));
}

std::shared_ptr<NSMutableData> NSMutableData::dataWithBytes(const void* bytes, NSUInteger length) {
  if (!bytes && length) return nil;
  auto* p = static_cast<const std::uint8_t*>(bytes);
  return alloc<NSMutableData>(std::vector<std::uint8_t>(p, p + length));
}

void NSMutableData::appendBytes(const void* bytes, NSUInteger length) {
  if (!bytes || !length) return;
  auto* p = static_cast<const std::uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), p, p + length);
}

void NSMutableData::appendData(const std::shared_ptr<NSData>& other) {
  if (other && other.get() != this) {
    appendBytes(other->bytes(), other->length());
  } else if (other) {
    // Appending a buffer to itself goes through a copy, because insert may not take a range of the
    // vector it is changing: growth would invalidate the source iterators.
    std::vector<std::uint8_t> copy = bytes_;
    bytes_.insert(bytes_.end(), copy.begin(), copy.end());
  }
}
