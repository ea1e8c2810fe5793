// Property lists (dictionary, array, string, number, boolean, data, date) read from and
// written to XML or binary form. Malformed, truncated or oversized input gives NULL and an
// error, never a partial result.
#ifndef KANTORIX_CF_PROPERTY_LIST_H
#define KANTORIX_CF_PROPERTY_LIST_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFError.h>

CF_EXTERN_C_BEGIN

typedef CFIndex CFPropertyListFormat;
enum {
  kCFPropertyListOpenStepFormat = 1,
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200
};

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
  kCFPropertyListImmutable = 0,
  kCFPropertyListMutableContainers = 1,
  kCFPropertyListMutableContainersAndLeaves = 2
};

// Error codes in kCFErrorDomainCocoa.
enum {
  kCFPropertyListReadCorruptError = 3840,
  kCFPropertyListReadUnknownVersionError = 3841,
  kCFPropertyListReadStreamError = 3842,
  kCFPropertyListWriteStreamError = 3851
};

// Input larger than this many bytes is refused as corrupt.
#define KX_PROPERTY_LIST_MAX_BYTES (64L * 1024L * 1024L)
// Containers nested deeper than this are refused (the root is level 0), and so is a list of
// more values than KX_PROPERTY_LIST_MAX_VALUES (a binary list can reference one container
// many times, and every reference becomes a copy).
#define KX_PROPERTY_LIST_MAX_DEPTH 512
// A dictionary of more keys than this is refused: libplist's dictionary index has a fixed
// number of buckets, so reading grows with the square of a dictionary's size beyond it.
#define KX_PROPERTY_LIST_MAX_KEYS 65536
#define KX_PROPERTY_LIST_MAX_VALUES (4L * 1024L * 1024L)

// format and error may be NULL; *error is +1 when set.
CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                         CFOptionFlags options, CFPropertyListFormat* format,
                                                         CFErrorRef* error);
// XML or binary; NULL with an error for anything that is not a property list (including
// dictionaries with non-string keys).
CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                             CFPropertyListFormat format, CFOptionFlags options,
                                             CFErrorRef* error);
CF_EXPORT CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator,
                                                         CFPropertyListRef propertyList,
                                                         CFOptionFlags mutabilityOption);
CF_EXPORT Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);

CF_EXTERN_C_END

#endif
