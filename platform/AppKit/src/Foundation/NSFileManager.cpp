/*
 * Wraps POSIX file calls and reports their failures as NO or nil, without the errno behind them.
 * Attributes travel in dictionaries: fileAttributesAtPath fills one from stat data and an extended
 * attribute, and changeFileAttributes applies two of the same keys, the hidden-extension flag and
 * the permissions. A nil or empty path is refused before any system call.
 */
#include <Foundation/NSFileManager.h>

#include <Foundation/NSDate.h>
#include <Foundation/NSValue.h>

#include <CoreFoundation/CoreFoundation.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

const std::shared_ptr<NSString> NSFileExtensionHidden = NSStr("NSFileExtensionHidden");
const std::shared_ptr<NSString> NSFileSize = NSStr("NSFileSize");
const std::shared_ptr<NSString> NSFilePosixPermissions = NSStr("NSFilePosixPermissions");
const std::shared_ptr<NSString> NSFileModificationDate = NSStr("NSFileModificationDate");
const std::shared_ptr<NSString> NSFileType = NSStr("NSFileType");
const std::shared_ptr<NSString> NSFileTypeRegular = NSStr("NSFileTypeRegular");
const std::shared_ptr<NSString> NSFileTypeDirectory = NSStr("NSFileTypeDirectory");
const std::shared_ptr<NSString> NSFileTypeSymbolicLink = NSStr("NSFileTypeSymbolicLink");
const std::shared_ptr<NSString> NSFileTypeUnknown = NSStr("NSFileTypeUnknown");

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
  // Allocated once and never freed, so the manager stays usable in destructors that run at exit.
  static const auto* manager = new std::shared_ptr<NSFileManager>(alloc<NSFileManager>());
  return *manager;
}

// Keys other than the two looked up here are ignored. NO means that at least one requested change
// failed; a change made before it stays in place.
BOOL NSFileManager::changeFileAttributes(const std::shared_ptr<NSDictionary>& attributes, NSStringArg path) {
  if (!attributes || path.isNil() || path.str().empty()) return NO;
  const char* file = path.str().c_str();
  struct stat info {};
  // stat follows links, so a link whose target is missing fails here.
  if (::stat(file, &info) != 0) return NO;
  BOOL ok = YES;
  if (id value = attributes->objectForKey(NSFileExtensionHidden)) {
    auto* number = dynamic_cast<const NSNumber*>(value.get());
    if (!number) return NO;
    const char* flag = number->boolValue() ? "1" : "0";
    // Stores one byte without a terminating NUL, which is the form fileAttributesAtPath expects.
    // Flags of 0 create the attribute or replace it.
    if (::setxattr(file, KXExtensionHiddenAttribute, flag, 1, 0) != 0) ok = NO;
  }
  if (id value = attributes->objectForKey(NSFilePosixPermissions)) {
    auto* number = dynamic_cast<const NSNumber*>(value.get());
    if (!number) return NO;
    long long mode = number->longLongValue();
    // 07777 is 4095, the permission bits plus set-user-ID, set-group-ID and sticky. A value of 493
    // (octal 0755) is accepted, while 4096 is refused without calling chmod.
    if (mode < 0 || mode > 07777 || ::chmod(file, static_cast<mode_t>(mode)) != 0) ok = NO;
  }
  return ok;
}

std::shared_ptr<NSDictionary> NSFileManager::fileAttributesAtPath(NSStringArg path, BOOL traverseLink) {
  if (path.isNil() || path.str().empty()) return nil;
  const char* file = path.str().c_str();
  struct stat info {};
  // Without traverseLink a symbolic link is described itself, not its target. The attribute read
  // below makes the same choice.
  if ((traverseLink ? ::stat(file, &info) : ::lstat(file, &info)) != 0) return nil;
  auto attributes = NSMutableDictionary::dictionary();
  attributes->setObject(NSNumber::numberWithUnsignedLongLong(static_cast<unsigned long long>(info.st_size)),
                        NSFileSize);
  attributes->setObject(NSNumber::numberWithUnsignedInt(info.st_mode & 07777), NSFilePosixPermissions);
  // Joins seconds and nanoseconds, then moves the epoch from 1970 to 2001: a Unix time of
  // 978307200.5 becomes 0.5.
  double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec * 1e-9;
  attributes->setObject(
      NSDate::dateWithTimeIntervalSinceReferenceDate(modified - kCFAbsoluteTimeIntervalSince1970),
      NSFileModificationDate);
  // Pipes, sockets and devices end up as unknown. The link case can only be reached through lstat.
  attributes->setObject(S_ISREG(info.st_mode)   ? NSFileTypeRegular
                        : S_ISDIR(info.st_mode) ? NSFileTypeDirectory
                        : S_ISLNK(info.st_mode) ? NSFileTypeSymbolicLink
                                                : NSFileTypeUnknown,
                        NSFileType);
  char flag = 0;
  // A longer value does not fit the one-byte buffer and makes the call fail, so it counts as not
  // hidden, as does a missing attribute.
  ssize_t n = traverseLink ? ::getxattr(file, KXExtensionHiddenAttribute, &flag, 1)
                           : ::lgetxattr(file, KXExtensionHiddenAttribute, &flag, 1);
  attributes->setObject(NSNumber::numberWithBool(n == 1 && flag == '1'), NSFileExtensionHidden);
  return attributes;
}

BOOL NSFileManager::fileExistsAtPath(NSStringArg path) { return fileExistsAtPath(std::move(path), nullptr); }

BOOL NSFileManager::fileExistsAtPath(NSStringArg path, BOOL* isDirectory) {
  if (path.isNil() || path.str().empty()) return NO;
  struct stat info {};
  if (::stat(path.str().c_str(), &info) != 0) return NO;
  // Written only on success; after NO the caller's variable is unchanged.
  if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
  return YES;
}

BOOL NSFileManager::removeFileAtPath(NSStringArg path) {
  if (path.isNil() || path.str().empty()) return NO;
  // remove deletes a directory only if it is empty, and deletes a symbolic link rather than its
  // target.
  return ::remove(path.str().c_str()) == 0;
}
