// The user's settings, kept between runs: what the editor and the host remember per user.
//
// The shared defaults live in $XDG_CONFIG_HOME/kantorix/defaults.plist (~/.config/kantorix/
// when XDG_CONFIG_HOME is unset or not an absolute path), an XML property list whose top
// level is a dictionary. Every change is written at once, atomically (a new file renamed over
// the old one), after merging the file as it is on disk then, so two programs changing
// different keys keep both changes. Values are property-list objects: NSString, NSNumber,
// NSData, NSDate, NSArray and NSDictionary with string keys.
//
// A file that cannot be used is never replaced blindly. A malformed one (not a property
// list, or not a dictionary at the top) reads as empty with one logged line and is kept
// aside as defaults.plist.broken (.broken-2, ... when taken) when a change is first written.
// One that exists but cannot be read (no permission, a folder) reads as empty with one logged
// line and is left alone: changes then hold for this run only, and synchronize says NO.
//
// [any thread] Every method may be called from any thread but the render thread (they
// take a lock and touch files).
#pragma once

#include <Foundation/NSDictionary.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

class NSUserDefaults : public NSObject {
  KX_CLASS_NAME(NSUserDefaults)

 public:
  // Defaults kept in the file at `path` (an empty path: in memory only). The file is read
  // here.
  explicit NSUserDefaults(std::string path);

  // The shared defaults, read from the file on first use.
  static std::shared_ptr<NSUserDefaults> standardUserDefaults();
  // Forgets the shared defaults; the next standardUserDefaults reads the file again, from
  // where the environment says then (tests change XDG_CONFIG_HOME).
  static void resetStandardUserDefaults();
  // Where the shared defaults are kept; "" when the environment names no home.
  static std::string standardDefaultsPath();

  // The value set (or read from the file), else the registered one, else nil.
  id objectForKey(NSStringArg key);
  // nil unless the value is a string.
  std::shared_ptr<NSString> stringForKey(NSStringArg key);
  // Numbers by value; strings as Cocoa reads them ("YES", "true", or a number); NO or 0 for
  // anything else or no value.
  BOOL boolForKey(NSStringArg key);
  NSInteger integerForKey(NSStringArg key);
  double doubleForKey(NSStringArg key);

  // -setObject:forKey: ; nil removes the key. An object that is not a property-list value
  // is refused with one logged line and changes nothing (Cocoa raises).
  void setObject(const id& value, NSStringArg key);
  void setBool(BOOL value, NSStringArg key);
  void setInteger(NSInteger value, NSStringArg key);
  void setDouble(double value, NSStringArg key);
  void removeObjectForKey(NSStringArg key);

  // Values seen where none is set; never written to the file.
  void registerDefaults(const std::shared_ptr<NSDictionary>& registration);
  // The set values over the registered ones.
  std::shared_ptr<NSDictionary> dictionaryRepresentation();

  // Writes what is not written yet and reads what other programs wrote. NO when the file
  // cannot be written (or must not be: see above).
  BOOL synchronize();

  const std::string& path() const { return path_; }

 private:
  enum class FileState { Missing, Usable, Malformed, Unreadable };

  id valueLocked(const std::string& key) const;
  void changeLocked(const std::string& key, const id& value);
  bool persistLocked();
  FileState readFile(std::shared_ptr<NSDictionary>* contents, std::string* problem) const;
  bool setAsideLocked();

  std::mutex mutex_;
  const std::string path_;
  std::shared_ptr<NSMutableDictionary> values_ = NSMutableDictionary::dictionary();
  std::shared_ptr<NSMutableDictionary> registered_ = NSMutableDictionary::dictionary();
  std::set<std::string> unwritten_;  // keys changed here and not yet in the file
  bool malformedOnDisk_ = false;     // set aside before the next write
  bool unreadable_ = false;          // never written
  bool writeFailureLogged_ = false;
};
