/*
 * Implements the CFArray functions over __CFArray, a vector of untyped pointers together with the
 * callbacks that keep, drop and compare them. Reading functions check the object's type and then
 * use the vector directly, while changing functions go through mutableArray, which also turns away
 * immutable arrays. A value enters the vector through retainValue and is given up through
 * releaseValue, so with retaining callbacks the array holds one reference for each slot. Nothing
 * here locks, so threads that share a changing array must do so themselves.
 */
#include "CFCollections.h"

#include <algorithm>

using namespace kx::cf;

static const void* retainCF(CFAllocatorRef, const void* value) { return CFRetain(value); }
static void releaseCF(CFAllocatorRef, const void* value) { CFRelease(value); }
static CFStringRef describeCF(const void* value) { return CFCopyDescription(value); }
static Boolean equalCF(const void* a, const void* b) { return CFEqual(a, b); }

// CFRetain and CFRelease accept null, so an array with these callbacks can hold null values.
extern "C" const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainCF, releaseCF, describeCF, equalCF};

// With null callbacks the struct stays zeroed: values are stored as bare pointers, never retained
// or released, and are equal only when the pointers are.
__CFArray::__CFArray(const CFArrayCallBacks* cb, bool mut) : Object(kTypeArray), isMutable(mut) {
  if (cb) callbacks = *cb;
}

__CFArray::~__CFArray() {
  for (const void* v : values) releaseValue(v);
}

const void* __CFArray::retainValue(const void* v) const {
  return callbacks.retain ? callbacks.retain(nullptr, v) : v;
}

void __CFArray::releaseValue(const void* v) const {
  if (callbacks.release) callbacks.release(nullptr, v);
}

bool __CFArray::valuesEqual(const void* a, const void* b) const {
  return a == b || (callbacks.equal && callbacks.equal(a, b));
}

// The cast relies on CFEqual having compared the type ids first. Order matters, and this array's
// equal callback decides for both sides.
bool __CFArray::equals(const Object& other) const {
  const auto& o = static_cast<const __CFArray&>(other);
  if (values.size() != o.values.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (!valuesEqual(values[i], o.values[i])) return false;
  return true;
}

std::string __CFArray::describe() const {
  std::string out = "(";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    // Only the retainCF callback shows that the values are CF objects. Values kept under other
    // callbacks may point to anything, so they are not followed and print as "<value>".
    out += callbacks.retain == retainCF ? kx::cf::describe(values[i]) : "<value>";
  }
  return out + ")";
}

// Gate for the changing functions: gives null, after a log line naming the caller, when the array
// was created immutable.
static __CFArray* mutableArray(CFMutableArrayRef a, const char* caller) {
  __CFArray* m = as<__CFArray>(a, kTypeArray, caller);
  if (m && !m->isMutable) {
    logError("%s: the array is immutable", caller);
    return nullptr;
  }
  return m;
}

static bool validRange(const __CFArray* a, CFRange r) {
  return r.location >= 0 && r.length >= 0 && r.location + r.length <= static_cast<CFIndex>(a->values.size());
}

extern "C" {

CFTypeID CFArrayGetTypeID(void) { return kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
  // A null values pointer is accepted with a count of 0, which CFArrayCreateCopy needs because the
  // data() of an empty vector may be null.
  if (numValues < 0 || (!values && numValues > 0)) return nullptr;
  auto* a = new __CFArray(callBacks, false);
  a->values.reserve(static_cast<size_t>(numValues));
  for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->retainValue(values[i]));
  return a;
}

// Builds a new array even from an immutable source, and retains each value again through the
// source's own callbacks.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  const __CFArray* src = as<const __CFArray>(theArray, kTypeArray, "CFArrayCreateCopy");
  if (!src) return nullptr;
  return CFArrayCreate(nullptr, const_cast<const void**>(src->values.data()),
                       static_cast<CFIndex>(src->values.size()), &src->callbacks);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) {
  return new __CFArray(callBacks, true);
}

// Unlike CFArrayCreateCopy, a source that fails the type check gives an empty array with the CF
// callbacks, not null.
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
  const __CFArray* src = as<const __CFArray>(theArray, kTypeArray, "CFArrayCreateMutableCopy");
  auto* a = new __CFArray(src ? &src->callbacks : &kCFTypeArrayCallBacks, true);
  if (src)
    for (const void* v : src->values) a->values.push_back(a->retainValue(v));
  return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  const __CFArray* a = as<const __CFArray>(theArray, kTypeArray, "CFArrayGetCount");
  return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

// The result is not retained: it is good only while the array keeps the value. Null can mean a bad
// index or a stored null.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  const __CFArray* a = as<const __CFArray>(theArray, kTypeArray, "CFArrayGetValueAtIndex");
  if (!a || idx < 0 || idx >= static_cast<CFIndex>(a->values.size())) return nullptr;
  return a->values[static_cast<size_t>(idx)];
}

// An invalid range leaves the buffer untouched, without a log line. The buffer needs room for
// range.length pointers, and the copies are not retained.
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values) {
  const __CFArray* a = as<const __CFArray>(theArray, kTypeArray, "CFArrayGetValues");
  if (!a || !values || !validRange(a, range)) return;
  std::copy_n(a->values.begin() + range.location, range.length, values);
}

// The result counts from the start of the array, not of the range: with range {2, 3} the slots 2,
// 3 and 4 are tried, and a match in the first of them gives 2.
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) {
  const __CFArray* a = as<const __CFArray>(theArray, kTypeArray, "CFArrayGetFirstIndexOfValue");
  if (!a || !validRange(a, range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->valuesEqual(a->values[static_cast<size_t>(i)], value)) return i;
  return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
  return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
  if (__CFArray* a = mutableArray(theArray, "CFArrayAppendValue")) a->values.push_back(a->retainValue(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
  __CFArray* a = mutableArray(theArray, "CFArrayInsertValueAtIndex");
  // An index equal to the count is allowed and appends.
  if (!a || idx < 0 || idx > static_cast<CFIndex>(a->values.size())) return;
  a->values.insert(a->values.begin() + idx, a->retainValue(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
  __CFArray* a = mutableArray(theArray, "CFArraySetValueAtIndex");
  if (!a || idx < 0 || idx > static_cast<CFIndex>(a->values.size())) return;
  // The new value is retained before the old one is released. If both are the same object and the
  // array holds its last reference, the other order would destroy it before it is stored.
  const void* retained = a->retainValue(value);
  if (idx == static_cast<CFIndex>(a->values.size())) {
    a->values.push_back(retained);
  } else {
    const void* old = a->values[static_cast<size_t>(idx)];
    a->values[static_cast<size_t>(idx)] = retained;
    a->releaseValue(old);
  }
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  __CFArray* a = mutableArray(theArray, "CFArrayRemoveValueAtIndex");
  if (!a || idx < 0 || idx >= static_cast<CFIndex>(a->values.size())) return;
  const void* old = a->values[static_cast<size_t>(idx)];
  // The slot goes before the release, because releasing may run a destructor or callback that
  // looks at this array, which must not find the dead value.
  a->values.erase(a->values.begin() + idx);
  a->releaseValue(old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
  __CFArray* a = mutableArray(theArray, "CFArrayRemoveAllValues");
  if (!a) return;
  std::vector<const void*> old;
  // Emptying the vector first means that code run by the releases sees an empty array, not one
  // with values already released.
  old.swap(a->values);
  for (const void* v : old) a->releaseValue(v);
}

}  // extern "C"
