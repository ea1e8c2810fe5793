// The file manager: existence and the few attributes the editor sets.
//
// NSFileExtensionHidden (an NSNumber BOOL) has no place in a Linux file system, so it is
// kept in the extended attribute "user.kantorix.extension-hidden" of the file, "1" or "0".
// A file without the attribute does not hide its extension.
#pragma once

#include <Foundation/NSDictionary.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>

extern const std::shared_ptr<NSString> NSFileExtensionHidden;   // NSNumber BOOL
extern const std::shared_ptr<NSString> NSFileSize;              // NSNumber, bytes
extern const std::shared_ptr<NSString> NSFilePosixPermissions;  // NSNumber, mode bits 0..07777
extern const std::shared_ptr<NSString> NSFileModificationDate;  // NSDate
extern const std::shared_ptr<NSString> NSFileType;              // NSString, one of below
extern const std::shared_ptr<NSString> NSFileTypeRegular;
extern const std::shared_ptr<NSString> NSFileTypeDirectory;
extern const std::shared_ptr<NSString> NSFileTypeSymbolicLink;
extern const std::shared_ptr<NSString> NSFileTypeUnknown;

// The extended attribute that holds NSFileExtensionHidden.
inline constexpr const char* KXExtensionHiddenAttribute = "user.kantorix.extension-hidden";

class NSFileManager : public NSObject {
  KX_CLASS_NAME(NSFileManager)

 public:
  static std::shared_ptr<NSFileManager> defaultManager();

  // Sets NSFileExtensionHidden and NSFilePosixPermissions; other keys are ignored, as Cocoa
  // ignores attributes it cannot change. NO when the file does not exist, a value has the
  // wrong class, or the file system refuses (no extended attributes, no permission);
  // attributes set before the failure stay set.
  BOOL changeFileAttributes(const std::shared_ptr<NSDictionary>& attributes, NSStringArg path);
  // NSFileSize, NSFileType, NSFilePosixPermissions, NSFileModificationDate and
  // NSFileExtensionHidden; nil when the file does not exist. Follows a symbolic link when
  // traverseLink.
  std::shared_ptr<NSDictionary> fileAttributesAtPath(NSStringArg path, BOOL traverseLink = YES);
  BOOL fileExistsAtPath(NSStringArg path);
  BOOL fileExistsAtPath(NSStringArg path, BOOL* isDirectory);
  // Removes a file or an empty folder.
  BOOL removeFileAtPath(NSStringArg path);
};
