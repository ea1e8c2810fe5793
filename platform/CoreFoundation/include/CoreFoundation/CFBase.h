// Base types, reference counting and equality of the CoreFoundation stand-in.
// Every object is reference counted with an atomic count, so CFRetain and CFRelease may be
// called from any thread. Releasing or retaining NULL is ignored rather than a crash.
#ifndef KANTORIX_CF_BASE_H
#define KANTORIX_CF_BASE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

#define CF_EXPORT extern __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

// Fixed-size scalar types (MacTypes).
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef UInt16 UniChar;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

enum { noErr = 0 };

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef CFTypeRef CFPropertyListRef;

// Only the default allocator exists; every allocator argument may be NULL.
#define kCFAllocatorDefault ((CFAllocatorRef)NULL)
#define kCFAllocatorSystemDefault ((CFAllocatorRef)NULL)

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}

typedef enum {
  kCFCompareLessThan = -1L,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
} CFComparisonResult;

enum { kCFNotFound = -1 };

// Retains an object; returns it. NULL is returned unchanged.
CF_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
// Drops one reference; the object is destroyed when the count reaches zero.
CF_EXPORT void CFRelease(CFTypeRef cf);
CF_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
// 0 for NULL.
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CF_EXPORT Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);
CF_EXPORT CFHashCode CFHash(CFTypeRef cf);
// A readable description (strings describe as themselves), +1.
CF_EXPORT CFStringRef CFCopyDescription(CFTypeRef cf);
// The type's name, e.g. "CFString", +1.
CF_EXPORT CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);
// Prints the description to stderr.
CF_EXPORT void CFShow(CFTypeRef obj);

CF_EXTERN_C_END

#endif
