// Exceptions are C++ exceptions of class NSException (thrown by value, caught by
// reference), and the assertion handler that raises them.
#pragma once

#include <Foundation/NSDictionary.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <exception>
#include <memory>
#include <string>

extern const std::shared_ptr<NSString> NSGenericException;
extern const std::shared_ptr<NSString> NSInternalInconsistencyException;
extern const std::shared_ptr<NSString> NSInvalidArgumentException;
extern const std::shared_ptr<NSString> NSRangeException;

class NSException : public std::exception {
 public:
  NSException(NSStringArg name, NSStringArg reason, std::shared_ptr<NSDictionary> userInfo = nil);

  static NSException exceptionWithName(NSStringArg name, NSStringArg reason,
                                       std::shared_ptr<NSDictionary> userInfo = nil) {
    return NSException(std::move(name), std::move(reason), std::move(userInfo));
  }
  // +raise:format: ; throws.
  template <class... Args>
  [[noreturn]] static void raise(NSStringArg name, std::string_view format, const Args&... args) {
    throw NSException(std::move(name), NSFormat(format, args...));
  }
  [[noreturn]] void raise() const { throw *this; }

  const std::shared_ptr<NSString>& name() const { return name_; }
  const std::shared_ptr<NSString>& reason() const { return reason_; }
  const std::shared_ptr<NSDictionary>& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return reason_->UTF8String(); }

 private:
  std::shared_ptr<NSString> name_;
  std::shared_ptr<NSString> reason_;
  std::shared_ptr<NSDictionary> userInfo_;
};

class NSAssertionHandler : public NSObject {
  KX_CLASS_NAME(NSAssertionHandler)

 public:
  // The calling thread's handler.
  static std::shared_ptr<NSAssertionHandler> currentHandler();

  // Logs "*** Assertion failure in -[<class of object> <selector>], <file>:<line>" and then
  // the description with NSLog, and throws NSException NSInternalInconsistencyException
  // with the description as its reason. Without an object the method is the selector's
  // name alone.
  [[noreturn]] void handleFailureInMethod(const SEL& selector, NSObjectIdentity object, NSStringArg fileName,
                                          NSInteger line, NSStringArg description);
  [[noreturn]] void handleFailureInMethod(NSStringArg selectorName, NSObjectIdentity object,
                                          NSStringArg fileName, NSInteger line, NSStringArg description);
  // "*** Assertion failure in <function>, <file>:<line>", then as above.
  [[noreturn]] void handleFailureInFunction(NSStringArg functionName, NSStringArg fileName, NSInteger line,
                                            NSStringArg description);
};
