/*
 * Defines the common exception names and turns failed assertions into log output followed by a
 * throw. Both routes, for methods and for plain functions, log the place, then the description,
 * and then throw NSInternalInconsistencyException, so they do not return to the failed code.
 */
#include <Foundation/NSException.h>

#include <Foundation/NSLog.h>

const std::shared_ptr<NSString> NSGenericException = NSStr("NSGenericException");
const std::shared_ptr<NSString> NSInternalInconsistencyException = NSStr("NSInternalInconsistencyException");
const std::shared_ptr<NSString> NSInvalidArgumentException = NSStr("NSInvalidArgumentException");
const std::shared_ptr<NSString> NSRangeException = NSStr("NSRangeException");

// The name is rebuilt from its text, so compare exception names by content, not by pointer.
NSException::NSException(NSStringArg name, NSStringArg reason, std::shared_ptr<NSDictionary> userInfo)
    : name_(NSStr(name.str())), reason_(NSStr(reason.str())), userInfo_(std::move(userInfo)) {}

// Each thread gets its own handler, created on its first call here.
std::shared_ptr<NSAssertionHandler> NSAssertionHandler::currentHandler() {
  thread_local std::shared_ptr<NSAssertionHandler> handler = alloc<NSAssertionHandler>();
  return handler;
}

void NSAssertionHandler::handleFailureInMethod(const SEL& selector, NSObjectIdentity object,
                                               NSStringArg fileName, NSInteger line,
                                               NSStringArg description) {
  handleFailureInMethod(NSStringArg(selector.name()), object, std::move(fileName), line,
                        std::move(description));
}

void NSAssertionHandler::handleFailureInMethod(NSStringArg selectorName, NSObjectIdentity object,
                                               NSStringArg fileName, NSInteger line,
                                               NSStringArg description) {
  // With an object the text reads like "-[Foo bar:]"; without one it is the selector name alone.
  std::string method =
      object.get() ? NSFormat("-[%s %s]", object.get()->className(), selectorName.str()) : selectorName.str();
  // Logged before the throw, so the place of the failure is recorded even if a caller catches the
  // exception and drops it.
  NSLog("*** Assertion failure in %s, %s:%ld", method, fileName.str(), line);
  NSLog("%s", description.str());
  throw NSException(NSInternalInconsistencyException, description.str());
}

void NSAssertionHandler::handleFailureInFunction(NSStringArg functionName, NSStringArg fileName,
                                                 NSInteger line, NSStringArg description) {
  NSLog("*** Assertion failure in %s, %s:%ld", functionName.str(), fileName.str(), line);
  NSLog("%s", description.str());
  throw NSException(NSInternalInconsistencyException, description.str());
}
