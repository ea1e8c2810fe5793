/*
 * Holds the functions that work on any CF object: reference counting, equality, hashing and
 * description, each passed on to the Object behind the reference. CFRelease deletes an object when
 * its last reference goes, and the type's own destructor then drops what it holds. Null is
 * accepted throughout, with a neutral result.
 */
#include "CFObject.h"
#include "CFStringImpl.h"

#include <cstdarg>
#include <cstdio>

namespace kx::cf {

std::string Object::describe() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<CFType %lu %p>", static_cast<unsigned long>(type_),
                static_cast<const void*>(this));
  return buf;
}

std::string describe(CFTypeRef ref) { return ref ? obj(ref)->describe() : std::string("(null)"); }

void logError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::fputs("CoreFoundation: ", stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
  va_end(args);
}

}  // namespace kx::cf

using namespace kx::cf;

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf) obj(cf)->retain();
  return cf;
}

void CFRelease(CFTypeRef cf) {
  // Only the call that gives up the last reference sees true from releaseLast, so only it deletes.
  if (cf && obj(cf)->releaseLast()) delete obj(cf);
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? obj(cf)->retainCount() : 0; }

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? obj(cf)->type() : kTypeNone; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == cf2) return true;
  if (!cf1 || !cf2) return false;
  // Must come before equals, whose overrides cast the other object to their own type unchecked.
  if (obj(cf1)->type() != obj(cf2)->type()) return false;
  return obj(cf1)->equals(*obj(cf2));
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? obj(cf)->hash() : 0; }

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (!cf) return nullptr;
  return makeString(obj(cf)->describe());
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  // Indexed by type id minus kTypeString, so the names must stay in the order of the ids.
  static const char* const names[] = {
      "CFString",     "CFBoolean",       "CFNumber",          "CFData",        "CFArray",
      "CFDictionary", "CFDate",          "CFError",           "CFURL",         "CFBundle",
      "CFRunLoop",    "CFRunLoopSource", "CFRunLoopObserver", "CFRunLoopTimer"};
  if (type_id < kTypeString || type_id > kTypeRunLoopTimer) return nullptr;
  return makeString(names[type_id - kTypeString]);
}

void CFShow(CFTypeRef obj_) { std::fprintf(stderr, "%s\n", describe(obj_).c_str()); }

}  // extern "C"
