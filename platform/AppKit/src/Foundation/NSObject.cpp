/*
 * Gives objects a default description, class name plus address, and calls selectors on them,
 * refusing an invalid one with a log line and NO.
 */
#include <Foundation/NSObject.h>

#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>

std::string NSObject::description() const {
  return NSFormat("<%s: %p>", className(), static_cast<const void*>(this));
}

BOOL NSObject::performSelector(const SEL& selector, const id& argument) {
  if (!selector) {
    NSLog("*** -[%s performSelector:withObject:]: refused: invalid selector '%s'", className(),
          selector.name());
    return NO;
  }
  selector(this, argument);
  return YES;
}
