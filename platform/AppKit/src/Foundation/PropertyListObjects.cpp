/*
 * Converts property-list values between CoreFoundation and Foundation by walking them recursively,
 * with a depth count passed down to stop runaway nesting. The two directions treat trouble
 * differently: reading from CoreFoundation drops an entry it cannot convert and keeps the rest,
 * while building for CoreFoundation gives up on the whole tree. The exported functions start the
 * matching walker at depth 0. Results of the second walker are owned by the caller, and its
 * partial containers are held in CFRef so that an early return frees them.
 */
#include "PropertyListObjects.h"

#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <vector>

namespace {

// Deeper nesting than this is refused both ways, as the property-list reader refuses it.
constexpr int kMaxDepth = 512;

id objectFromCF(CFTypeRef value, int depth) {
  // The root is depth 0, so depths 0 to 512 pass. A value at depth 513 comes back nil and its
  // container leaves it out.
  if (!value || depth > kMaxDepth) return nil;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return NSStr(KXStringFromCF(static_cast<CFStringRef>(value)));
  // Kept apart from numbers for the trip back: createFromObject chooses a CFBoolean by the Bool
  // kind, so true does not turn into the integer 1.
  if (type == CFBooleanGetTypeID())
    return NSNumber::numberWithBool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
  if (type == CFNumberGetTypeID()) {
    auto number = static_cast<CFNumberRef>(value);
    // The stored type decides, not the value: a real 3.0 stays a double and does not become the
    // integer 3.
    if (CFNumberIsFloatType(number)) {
      double d = 0;
      CFNumberGetValue(number, kCFNumberFloat64Type, &d);
      return NSNumber::numberWithDouble(d);
    }
    long long v = 0;
    CFNumberGetValue(number, kCFNumberLongLongType, &v);
    return NSNumber::numberWithLongLong(v);
  }
  if (type == CFArrayGetTypeID()) {
    auto array = static_cast<CFArrayRef>(value);
    auto out = NSMutableArray::array();
    // A dropped element closes the gap: if the second of three cannot be converted, the third
    // moves to index 1.
    for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i)
      if (id element = objectFromCF(CFArrayGetValueAtIndex(array, i), depth + 1)) out->addObject(element);
    return out;
  }
  if (type == CFDictionaryGetTypeID()) {
    auto dict = static_cast<CFDictionaryRef>(value);
    CFIndex n = CFDictionaryGetCount(dict);
    // Parallel arrays: keys[i] belongs to values[i]. Both hold borrowed references, so nothing is
    // released here.
    std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    if (n > 0) CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    auto out = NSMutableDictionary::dictionary();
    for (CFIndex i = 0; i < n; ++i) {
      id key = objectFromCF(keys[i], depth + 1);
      id object = objectFromCF(values[i], depth + 1);
      if (key && object) out->setObject(object, key);
    }
    return out;
  }
  if (type == CFDataGetTypeID()) {
    auto data = static_cast<CFDataRef>(value);
    return NSData::dataWithBytes(CFDataGetBytePtr(data), static_cast<NSUInteger>(CFDataGetLength(data)));
  }
  // Both sides count seconds from the same reference date, so the number passes through unchanged.
  if (type == CFDateGetTypeID())
    return NSDate::dateWithTimeIntervalSinceReferenceDate(
        CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)));
  return nil;
}

CFTypeRef createFromObject(const NSObject* object, int depth) {
  if (!object || depth > kMaxDepth) return nullptr;
  if (auto* string = dynamic_cast<const NSString*>(object)) return KXStringCreateFromUTF8(string->str());
  if (auto* number = dynamic_cast<const NSNumber*>(object)) {
    switch (number->kind()) {
      case NSNumber::Kind::Bool:
        // The constants are retained so that the caller can release this result like the newly
        // created ones.
        return CFRetain(number->boolValue() ? kCFBooleanTrue : kCFBooleanFalse);
      case NSNumber::Kind::Integer: {
        long long v = number->longLongValue();
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &v);
      }
      case NSNumber::Kind::Unsigned: {
        // Property lists hold signed 64-bit integers; larger values keep their value as reals.
        unsigned long long u = number->unsignedLongLongValue();
        // 9223372036854775807 stays an integer; 9223372036854775808 takes the real branch below.
        if (u <= static_cast<unsigned long long>(INT64_MAX)) {
          long long v = static_cast<long long>(u);
          return CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &v);
        }
        double d = static_cast<double>(u);
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
      }
      case NSNumber::Kind::Real: {
        double d = number->doubleValue();
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &d);
      }
    }
    return nullptr;
  }
  if (auto* data = dynamic_cast<const NSData*>(object))
    return CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8*>(data->bytes()),
                        static_cast<CFIndex>(data->length()));
  if (auto* date = dynamic_cast<const NSDate*>(object))
    return CFDateCreate(kCFAllocatorDefault, date->timeIntervalSinceReferenceDate());
  if (auto* array = dynamic_cast<const NSArray*>(object)) {
    CFRef<CFMutableArrayRef> out(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    for (const id& element : *array) {
      // The array retains what is appended, and this reference drops its own at the end of the
      // turn, which leaves the array as the owner.
      CFRef<CFTypeRef> value(createFromObject(element.get(), depth + 1));
      if (!value) return nullptr;
      CFArrayAppendValue(out.get(), value.get());
    }
    return out.release();
  }
  if (auto* dictionary = dynamic_cast<const NSDictionary*>(object)) {
    CFRef<CFMutableDictionaryRef> out(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    for (const auto& [key, value] : *dictionary) {
      // Checked before converting, because createFromObject would accept a number or date as a
      // key.
      if (!dynamic_cast<const NSString*>(key.get())) return nullptr;
      CFRef<CFTypeRef> cfKey(createFromObject(key.get(), depth + 1));
      CFRef<CFTypeRef> cfValue(createFromObject(value.get(), depth + 1));
      if (!cfKey || !cfValue) return nullptr;
      CFDictionarySetValue(out.get(), cfKey.get(), cfValue.get());
    }
    return out.release();
  }
  return nullptr;
}

}  // namespace

id KXObjectFromPropertyList(CFTypeRef value) { return objectFromCF(value, 0); }

CFTypeRef KXPropertyListCreateFromObject(const id& object) { return createFromObject(object.get(), 0); }
