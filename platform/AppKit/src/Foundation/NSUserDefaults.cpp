/*
 * Holds settings in memory in two layers, with values set here or read from a property-list file
 * over registered fallbacks, and saves changes to that file as they are made. Setters meet in
 * changeLocked, which notes the key in unwritten_ and calls persistLocked; that rereads the file,
 * lays the noted keys over it and replaces it by a rename, so entries other programs wrote under
 * other keys survive. Methods ending in Locked expect mutex_ to be held, while a separate mutex
 * guards the shared instance. A malformed file is moved aside before a write, and an unreadable
 * one stops the write.
 */
#include <Foundation/NSUserDefaults.h>

#include "PropertyListObjects.h"

#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSValue.h>

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold sharedMutex(). The pointer is allocated and never deleted, so code that runs during
// static destruction can still reach the instance.
std::shared_ptr<NSUserDefaults>& shared() {
  static auto* defaults = new std::shared_ptr<NSUserDefaults>();
  return *defaults;
}

// "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".".
std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// mkdir -p; new folders are the user's alone, as the XDG base directories ask.
bool makeFolders(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Ends the recursion: folderOf("/") is "/" again, so a failing stat there would otherwise
  // recurse without end.
  if (folder.empty() || folder == "/") return false;
  if (!makeFolders(folderOf(folder))) return false;
  // EEXIST counts as success because another process may have made the folder since the stat
  // above.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// write may accept only part of the bytes, so this goes on from where it stopped; a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const UInt8* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Where a write of `path` goes: a symbolic link (a defaults file kept in a dotfiles folder) is
// written where it points and stays a link; a dangling or looping one is `path` itself.
std::string writeTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// A new file beside `path` (or the file a link there points to) renamed over it, so a reader
// sees the old contents or the new, never a part.
bool writeAtomically(const std::string& linkOrFile, CFDataRef data, std::string* problem) {
  const std::string path = writeTarget(linkOrFile);
  std::string folder = folderOf(path);
  if (!makeFolders(folder)) {
    *problem = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // The temporary file sits in the target's own folder because rename cannot cross file systems.
  // mkstemp replaces the X's in place, so `temporary` then holds the real name.
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *problem = "cannot create a file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  // The contents are synced before the rename; otherwise a crash could leave the final name on a
  // file whose data never reached the disk.
  bool ok =
      writeAll(fd, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data))) && fsync(fd) == 0;
  // Saved at once, since close may overwrite errno.
  int error = errno;
  // close stands first in the expression so that the descriptor is closed even when writing has
  // failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    *problem = "cannot write " + path + ": " + std::strerror(error);
    return false;
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored, as the new file
  // is already in place.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Only these exact spellings match; boolForKey tries any other text as a number.
bool readsAsYes(const std::string& text) {
  return text == "YES" || text == "yes" || text == "Yes" || text == "true" || text == "TRUE" ||
         text == "True";
}

}  // namespace

// An empty path means a store in memory only: nothing is read here, and persistLocked and
// synchronize return early.
NSUserDefaults::NSUserDefaults(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  std::shared_ptr<NSDictionary> contents;
  std::string problem;
  switch (readFile(&contents, &problem)) {
    case FileState::Usable:
      values_ = NSMutableDictionary::dictionaryWithDictionary(contents);
      break;
    case FileState::Missing:
      break;
    case FileState::Malformed:
      // Kept as a flag so that synchronize goes to persistLocked, which sets the broken file
      // aside, even when no key has changed.
      malformedOnDisk_ = true;
      NSLog(
          "User defaults: %s (%s); starting from none of its values, and keeping it aside when a "
          "setting is saved.",
          path_.c_str(), problem.c_str());
      break;
    case FileState::Unreadable:
      unreadable_ = true;
      NSLog("User defaults: cannot read %s (%s); starting from none of its values, and leaving it as it is.",
            path_.c_str(), problem.c_str());
      break;
  }
}

// A config folder of "/a/b/" loses its trailing slash before the fixed suffix is added. Without an
// absolute one, the home folder comes from HOME, then from the password database; if neither is
// absolute the result is empty and the defaults stay in memory.
std::string NSUserDefaults::standardDefaultsPath() {
  // Relative values are invalid and ignored, as the XDG base directory rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = getpwuid(getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return "";
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/kantorix/defaults.plist";
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
  std::lock_guard lock(sharedMutex());
  auto& defaults = shared();
  if (!defaults) defaults = alloc<NSUserDefaults>(standardDefaultsPath());
  return defaults;
}

// The instance is taken out under the lock but synchronized after it is released, so file work
// does not hold up other callers. The next standardUserDefaults() builds a new instance from the
// file, while holders of the old one keep it.
void NSUserDefaults::resetStandardUserDefaults() {
  std::shared_ptr<NSUserDefaults> previous;
  {
    std::lock_guard lock(sharedMutex());
    previous = std::move(shared());
  }
  if (previous) previous->synchronize();
}

// Sorts the file into four states that decide whether it may be replaced. `contents` is set only
// for Usable, and `problem` only for Malformed and Unreadable.
NSUserDefaults::FileState NSUserDefaults::readFile(std::shared_ptr<NSDictionary>* contents,
                                                   std::string* problem) const {
  // Not blocking, so that a FIFO put in its place is refused instead of waited on.
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a file that does not exist counts as Missing. Any other error, such as a denied
    // permission, is Unreadable, which keeps persistLocked from replacing a file that may hold
    // settings.
    if (errno == ENOENT) return FileState::Missing;
    *problem = std::strerror(errno);
    return FileState::Unreadable;
  }
  struct stat st {};
  // Checked on the open descriptor rather than the path, so the answer is about the very file that
  // is read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *problem = "not a regular file";
    return FileState::Unreadable;
  }
  std::vector<UInt8> bytes;
  UInt8 chunk[16384];
  bool tooLong = false;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = std::strerror(errno);
      close(fd);
      return FileState::Unreadable;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Tested after each chunk, so a huge file costs at most the limit plus one chunk of 16384
    // bytes.
    if (bytes.size() > static_cast<size_t>(KX_PROPERTY_LIST_MAX_BYTES)) {
      tooLong = true;
      break;
    }
  }
  close(fd);
  if (tooLong) {
    *problem = "larger than a property list may be";
    return FileState::Malformed;
  }
  if (bytes.empty()) {
    *problem = "empty";
    return FileState::Malformed;
  }
  CFRef<CFDataRef> data(CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(bytes.size())));
  CFRef<CFErrorRef> error;
  CFRef<CFPropertyListRef> list(CFPropertyListCreateWithData(
      kCFAllocatorDefault, data.get(), kCFPropertyListImmutable, nullptr, error.adopt()));
  if (!list) {
    *problem = "not a property list";
    return FileState::Malformed;
  }
  auto dictionary = std::dynamic_pointer_cast<NSDictionary>(KXObjectFromPropertyList(list.get()));
  if (!dictionary || CFGetTypeID(list.get()) != CFDictionaryGetTypeID()) {
    *problem = "not a dictionary at the top level";
    return FileState::Malformed;
  }
  *contents = dictionary;
  return FileState::Usable;
}

// Tries the suffixes ".broken", ".broken-2" and so on up to ".broken-999". Linking before
// unlinking means the contents have a name at every moment.
bool NSUserDefaults::setAsideLocked() {
  for (int n = 1; n < 1000; ++n) {
    std::string aside = path_ + ".broken" + (n == 1 ? std::string() : "-" + std::to_string(n));
    // link fails rather than replace what is there, so an older broken file stays too.
    if (link(path_.c_str(), aside.c_str()) == 0) {
      unlink(path_.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Returns true only once the file has been replaced. On failure unwritten_ is left alone, so the
// next change or synchronize tries all of its keys again.
bool NSUserDefaults::persistLocked() {
  if (path_.empty()) return false;
  std::shared_ptr<NSDictionary> onDisk;
  std::string problem;
  switch (readFile(&onDisk, &problem)) {
    case FileState::Unreadable:
      // The flag limits the message to one until the file is found in another state.
      if (!unreadable_) {
        unreadable_ = true;
        NSLog("User defaults: cannot read %s (%s); leaving it as it is, settings hold for this run only.",
              path_.c_str(), problem.c_str());
      }
      return false;
    case FileState::Malformed:
      if (!malformedOnDisk_)
        NSLog("User defaults: %s (%s); keeping it aside.", path_.c_str(), problem.c_str());
      malformedOnDisk_ = true;
      if (!setAsideLocked()) {
        if (!writeFailureLogged_) {
          writeFailureLogged_ = true;
          NSLog("User defaults: cannot keep %s aside (%s); not writing over it.", path_.c_str(),
                std::strerror(errno));
        }
        return false;
      }
      // onDisk is still null here, so the new file starts empty and gets only the unwritten keys.
      malformedOnDisk_ = false;
      break;
    case FileState::Missing:
    case FileState::Usable:
      break;
  }
  unreadable_ = false;

  // What is on disk now, with this program's unwritten changes on top.
  auto merged =
      onDisk ? NSMutableDictionary::dictionaryWithDictionary(onDisk) : NSMutableDictionary::dictionary();
  // With {a: 1, b: 2} on disk, {a: 0, c: 3} in values_ and b and c unwritten, the result is {a: 1,
  // c: 3}: b goes because values_ lacks it, and a keeps the disk's value.
  for (const auto& key : unwritten_) {
    if (id value = values_->objectForKey(key))
      merged->setObject(value, key);
    else
      merged->removeObjectForKey(std::string_view(key));
  }
  CFRef<CFTypeRef> list(KXPropertyListCreateFromObject(merged));
  CFRef<CFErrorRef> error;
  CFRef<CFDataRef> data(list ? CFPropertyListCreateData(kCFAllocatorDefault, list.get(),
                                                        kCFPropertyListXMLFormat_v1_0, 0, error.adopt())
                             : nullptr);
  if (!data) {
    problem = "the values do not form a property list";
  } else if (writeAtomically(path_, data.get(), &problem)) {
    // Only after a successful write do the values other programs stored become visible here and
    // the unwritten keys count as saved.
    values_ = merged;
    unwritten_.clear();
    writeFailureLogged_ = false;
    return true;
  }
  // Logged once, then not again until a write succeeds, as every changed setting comes through
  // here.
  if (!writeFailureLogged_) {
    writeFailureLogged_ = true;
    NSLog("User defaults: %s; settings hold for this run only.", problem.c_str());
  }
  return false;
}

BOOL NSUserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return NO;
  if (!unwritten_.empty() || malformedOnDisk_) return persistLocked() ? YES : NO;
  // Nothing of ours to write: take in what others wrote, if the file can be read.
  std::shared_ptr<NSDictionary> onDisk;
  std::string problem;
  switch (readFile(&onDisk, &problem)) {
    case FileState::Usable:
      values_ = NSMutableDictionary::dictionaryWithDictionary(onDisk);
      return YES;
    case FileState::Missing:
      // A missing file means no settings. Nothing unsaved is lost, since this point is reached
      // only with unwritten_ empty.
      values_->removeAllObjects();
      return YES;
    // Malformed or unreadable: the values in memory stay as they are.
    default:
      return NO;
  }
}

id NSUserDefaults::valueLocked(const std::string& key) const {
  if (id value = values_->objectForKey(key)) return value;
  return registered_->objectForKey(key);
}

// A null value means removal. The comparison is with values_ alone, so setting a value equal to
// the registered one is still stored. The result of persistLocked is not used: the change holds in
// memory even if the write fails.
void NSUserDefaults::changeLocked(const std::string& key, const id& value) {
  id current = values_->objectForKey(key);
  if (value ? (current && current->isEqual(value.get())) : !current) return;  // no change, no write
  if (value)
    values_->setObject(value, key);
  else
    values_->removeObjectForKey(std::string_view(key));
  unwritten_.insert(key);
  persistLocked();
}

id NSUserDefaults::objectForKey(NSStringArg key) {
  std::lock_guard lock(mutex_);
  return valueLocked(key.str());
}

// There is no conversion: a stored number gives nil.
std::shared_ptr<NSString> NSUserDefaults::stringForKey(NSStringArg key) {
  return std::dynamic_pointer_cast<NSString>(objectForKey(key));
}

// "YES" and "12" give YES; "0", "no" and a missing key give NO.
BOOL NSUserDefaults::boolForKey(NSStringArg key) {
  id value = objectForKey(key);
  if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return number->boolValue();
  if (auto string = std::dynamic_pointer_cast<NSString>(value))
    return readsAsYes(string->str()) || string->intValue() != 0 ? YES : NO;
  return NO;
}

NSInteger NSUserDefaults::integerForKey(NSStringArg key) {
  id value = objectForKey(key);
  if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return number->integerValue();
  if (auto string = std::dynamic_pointer_cast<NSString>(value)) {
    // Text is read as a double and cut toward zero, so "3.9" gives 3 and "-3.9" gives -3.
    double d = string->doubleValue();
    if (!std::isfinite(d)) return 0;
    // With a 64-bit NSInteger the maximum rounds up to 2^63 as a double, which no longer fits; >=
    // catches that value before the cast, whose result would be undefined.
    if (d >= static_cast<double>(std::numeric_limits<NSInteger>::max()))
      return std::numeric_limits<NSInteger>::max();
    if (d <= static_cast<double>(std::numeric_limits<NSInteger>::min()))
      return std::numeric_limits<NSInteger>::min();
    return static_cast<NSInteger>(d);
  }
  return 0;
}

double NSUserDefaults::doubleForKey(NSStringArg key) {
  id value = objectForKey(key);
  if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return number->doubleValue();
  if (auto string = std::dynamic_pointer_cast<NSString>(value)) return string->doubleValue();
  return 0;
}

void NSUserDefaults::setObject(const id& value, NSStringArg key) {
  if (key.isNil()) return;
  if (value) {
    // Checked before storing because the whole dictionary is converted on each write, so one
    // unsuitable value would make every later save fail.
    CFRef<CFTypeRef> check(KXPropertyListCreateFromObject(value));
    if (!check) {
      NSLog("User defaults: refusing a value for \"%s\" that is not a property-list object (%s).",
            key.str().c_str(), value->className());
      return;
    }
  }
  std::lock_guard lock(mutex_);
  changeLocked(key.str(), value);
}

void NSUserDefaults::setBool(BOOL value, NSStringArg key) { setObject(NSNumber::numberWithBool(value), key); }
void NSUserDefaults::setInteger(NSInteger value, NSStringArg key) {
  setObject(NSNumber::numberWithInteger(value), key);
}
void NSUserDefaults::setDouble(double value, NSStringArg key) {
  setObject(NSNumber::numberWithDouble(value), key);
}
// With the set value gone, lookups fall back to the registered one, if any.
void NSUserDefaults::removeObjectForKey(NSStringArg key) { setObject(nil, key); }

// Adds to earlier registrations, a later value replacing an earlier one for the same key. Nothing
// goes into unwritten_, so these values are not saved and must be registered again in each run.
void NSUserDefaults::registerDefaults(const std::shared_ptr<NSDictionary>& registration) {
  if (!registration) return;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : *registration)
    if (key && value) registered_->setObject(value, key);
}

std::shared_ptr<NSDictionary> NSUserDefaults::dictionaryRepresentation() {
  std::lock_guard lock(mutex_);
  // Registered values go in first so that set values replace them, the same precedence as
  // valueLocked.
  auto out = NSMutableDictionary::dictionaryWithDictionary(registered_);
  for (const auto& [key, value] : *values_) out->setObject(value, key);
  return out;
}
