// Notifications and the notification centre. Posting is synchronous on the posting thread:
// every matching observer has run when postNotification returns. Observers are held
// weakly: an observer that has been destroyed is never called, whether or not it removed
// itself; one removed is never called again, even by a post already under way.
#pragma once

#include <Foundation/NSDictionary.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>
#include <mutex>
#include <vector>

class NSNotification : public NSObject {
  KX_CLASS_NAME(NSNotification)

 public:
  NSNotification(std::shared_ptr<NSString> name, id object, std::shared_ptr<NSDictionary> userInfo)
      : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

  static std::shared_ptr<NSNotification> notificationWithName(
      NSStringArg name, const id& object, const std::shared_ptr<NSDictionary>& userInfo = nil);

  const std::shared_ptr<NSString>& name() const { return name_; }
  const id& object() const { return object_; }
  const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }

  std::string description() const override;

 private:
  std::shared_ptr<NSString> name_;
  id object_;
  std::shared_ptr<NSDictionary> userInfo_;
};

class NSNotificationCenter : public NSObject {
  KX_CLASS_NAME(NSNotificationCenter)

 public:
  NSNotificationCenter();
  ~NSNotificationCenter() override;

  static std::shared_ptr<NSNotificationCenter> defaultCenter();

  // The selector receives the notification as its argument. A nil name observes every
  // name; a nil object observes posts from any sender (a sender is matched by identity and
  // is not kept alive). NO, with a logged line, for a nil observer or an invalid selector.
  // [any thread]
  BOOL addObserver(const id& observer, const SEL& selector, NSStringArg name, const id& object);
  // Every registration of the observer; or those for that name and object (nil for either
  // means any). Safe from the observer's own destructor and during a delivery.
  void removeObserver(NSObjectIdentity observer);
  void removeObserver(NSObjectIdentity observer, NSStringArg name, NSObjectIdentity object);

  // Observers run in the order they were added; what one throws passes to the poster (the
  // run loop logs it if nobody catches it). A nil notification or name posts nothing.
  void postNotification(const std::shared_ptr<NSNotification>& notification);
  void postNotificationName(NSStringArg name, const id& object);
  void postNotificationName(NSStringArg name, const id& object,
                            const std::shared_ptr<NSDictionary>& userInfo);

 private:
  struct Registration;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Registration>> registrations_;
};
