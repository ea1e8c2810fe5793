/*
 * Implements dates and errors. A date is one number of seconds counted from the start of 2001. An
 * error holds a domain, a code and a userInfo dictionary, and its text is taken from that
 * dictionary or made up from the other two. makeError is the short way for C++ code to build an
 * error with a given text.
 */
#include "CFStringImpl.h"
#include "CFValueTypes.h"
#include "RunLoopWaker.h"

#include <CoreFoundation/CFDictionary.h>

#include <ctime>

using namespace kx::cf;

std::string __CFDate::describe() const {
  // Moves the count from 2001 to the Unix epoch and drops the fraction. Time 0 becomes 978307200
  // and prints as "2001-01-01 00:00:00 +0000".
  const time_t unixTime = static_cast<time_t>(time + kCFAbsoluteTimeIntervalSince1970);
  struct tm parts;
  gmtime_r(&unixTime, &parts);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return buf;
}

// Gives back the two references that CFErrorCreate stored.
__CFError::~__CFError() {
  CFRelease(domain);
  CFRelease(userInfo);
}

std::string __CFError::describe() const {
  CFStringRef d = CFErrorCopyDescription(const_cast<__CFError*>(this));
  std::string text = textOf(d);
  CFRelease(d);
  return text;
}

// The caller owns the result, which is null when the domain is not a string.
CFErrorRef kx::cf::makeError(CFStringRef domain, CFIndex code, const std::string& description) {
  CFStringRef text = makeString(description);
  const void* keys[] = {kCFErrorDescriptionKey};
  const void* values[] = {text};
  CFDictionaryRef info = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  CFErrorRef error = CFErrorCreate(nullptr, domain, code, info);
  // The dictionary retained the text and the error has its own hold on the contents, so both local
  // references can go.
  CFRelease(info);
  CFRelease(text);
  return error;
}

extern "C" {

const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) { return absoluteNow(); }

CFTypeID CFDateGetTypeID(void) { return kTypeDate; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
  const __CFDate* d = as<const __CFDate>(theDate, kTypeDate, "CFDateGetAbsoluteTime");
  // The 0 for a wrong object is also a real date, the first moment of 2001.
  return d ? d->time : 0;
}

const CFErrorDomain kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFErrorDomain kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFErrorDomain kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");
const CFStringRef kCFErrorDescriptionKey = CFSTR("NSDescription");

CFTypeID CFErrorGetTypeID(void) { return kTypeError; }

CFErrorRef CFErrorCreate(CFAllocatorRef, CFErrorDomain domain, CFIndex code, CFDictionaryRef userInfo) {
  if (!str(domain, "CFErrorCreate")) return nullptr;
  auto* e = new __CFError;
  e->domain = static_cast<CFStringRef>(CFRetain(domain));
  e->code = code;
  // Copied so that later changes to a mutable dictionary do not reach the error. Without one an
  // empty dictionary is stored, which lets the functions below use userInfo without a null check.
  e->userInfo = userInfo ? CFDictionaryCreateCopy(nullptr, userInfo)
                         : CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
  return e;
}

// Not retained, unlike the results of the two Copy functions below, which the caller must release.
CFErrorDomain CFErrorGetDomain(CFErrorRef err) {
  const __CFError* e = as<const __CFError>(err, kTypeError, "CFErrorGetDomain");
  return e ? e->domain : nullptr;
}

CFIndex CFErrorGetCode(CFErrorRef err) {
  const __CFError* e = as<const __CFError>(err, kTypeError, "CFErrorGetCode");
  return e ? e->code : 0;
}

CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
  const __CFError* e = as<const __CFError>(err, kTypeError, "CFErrorCopyUserInfo");
  return e ? static_cast<CFDictionaryRef>(CFRetain(e->userInfo)) : nullptr;
}

CFStringRef CFErrorCopyDescription(CFErrorRef err) {
  const __CFError* e = as<const __CFError>(err, kTypeError, "CFErrorCopyDescription");
  if (!e) return nullptr;
  CFTypeRef text = CFDictionaryGetValue(e->userInfo, kCFErrorDescriptionKey);
  // A description that is not a string is passed over. The text made up instead reads, for code 2
  // in the POSIX domain, "The operation couldn't be completed. (NSPOSIXErrorDomain error 2.)".
  if (text && CFGetTypeID(text) == kTypeString) return static_cast<CFStringRef>(CFRetain(text));
  char buf[64];
  std::snprintf(buf, sizeof buf, "error %ld", e->code);
  return makeString("The operation couldn't be completed. (" + textOf(e->domain) + " " + buf + ".)");
}

}  // extern "C"
