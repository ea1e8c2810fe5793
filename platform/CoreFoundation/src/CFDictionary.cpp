/*
 * Implements dictionaries as a vector of entries in insertion order, plus a hash index whose
 * buckets hold positions in that vector. The exported functions check the object's type, and for
 * changes its mutability too, then work through find, set, remove and clear. Callbacks given at
 * creation decide how keys are hashed and compared, and how keys and values are retained and
 * released. The index has to agree with the vector after each change, so code that shifts
 * positions rebuilds it. Lookups hand out borrowed pointers without retaining them.
 */
#include "CFCollections.h"
#include "CFStringImpl.h"

#include <CoreFoundation/CFString.h>

using namespace kx::cf;

// The address of this function doubles as a marker: describe() compares the retain callback with
// it to tell whether the stored pointers are CF objects.
static const void* retainCF(CFAllocatorRef, const void* value) { return CFRetain(value); }
static void releaseCF(CFAllocatorRef, const void* value) { CFRelease(value); }
static CFStringRef describeCF(const void* value) { return CFCopyDescription(value); }
static Boolean equalCF(const void* a, const void* b) { return CFEqual(a, b); }
static CFHashCode hashCF(const void* value) { return CFHash(value); }
// Copies mutable string keys so that changing the caller's string cannot move an entry.
static const void* copyStringKey(CFAllocatorRef, const void* value) {
  // Both branches yield a reference that the dictionary owns, so releaseCF balances either one.
  // The pointer stored for a string may therefore differ from the one the caller passed in.
  return CFGetTypeID(value) == CFStringGetTypeID()
             ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value))
             : CFRetain(value);
}

extern "C" {
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,          retainCF, releaseCF,
                                                                describeCF, equalCF,  hashCF};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0,          copyStringKey, releaseCF,
                                                                      describeCF, equalCF,       hashCF};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainCF, releaseCF, describeCF,
                                                                    equalCF};
}

__CFDictionary::__CFDictionary(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb,
                               bool mut)
    : Object(kTypeDictionary), isMutable(mut) {
  if (kcb) keyCallbacks = *kcb;
  if (vcb) valueCallbacks = *vcb;
  // find takes the hash modulo the bucket count, so the index must never be empty, not even before
  // the first insertion.
  buckets_.resize(8);
}

__CFDictionary::~__CFDictionary() { clear(); }

CFHashCode __CFDictionary::hashKey(const void* key) const {
  // Without a hash callback the pointer itself is the key. The shift drops low bits that are zero
  // in aligned addresses: 0x1000 and 0x1008 become 0x200 and 0x201 and land in neighbouring
  // buckets.
  return keyCallbacks.hash ? keyCallbacks.hash(key) : reinterpret_cast<CFHashCode>(key) >> 3;
}

bool __CFDictionary::keysEqual(const void* a, const void* b) const {
  // Identity is tested first, which spares the callback for the same pointer. With no equal
  // callback, identity is the only match.
  return a == b || (keyCallbacks.equal && keyCallbacks.equal(a, b));
}

// Returns a position in entries, or -1 when the key is absent. The position holds only until the
// next removal or clear, since those move entries.
long __CFDictionary::find(const void* key) const {
  const auto& bucket = buckets_[hashKey(key) % buckets_.size()];
  for (size_t index : bucket)
    if (keysEqual(entries[index].key, key)) return static_cast<long>(index);
  return -1;
}

void __CFDictionary::rebuildIndex() {
  // Picks the smallest power of two, from 8 up, that gives at least one bucket per entry. Nine
  // entries fail the test at 8 and get 16 buckets.
  size_t count = 8;
  while (count < entries.size()) count *= 2;
  buckets_.assign(count, {});
  for (size_t i = 0; i < entries.size(); ++i) buckets_[hashKey(entries[i].key) % count].push_back(i);
}

void __CFDictionary::set(const void* key, const void* value) {
  // The new value is retained before the old one is released. If both are the same object and the
  // dictionary holds its last reference, the opposite order would destroy it before it is stored
  // again.
  const void* newValue = valueCallbacks.retain ? valueCallbacks.retain(nullptr, value) : value;
  long at = find(key);
  if (at >= 0) {
    const void* old = entries[static_cast<size_t>(at)].value;
    // Replacing a value keeps the existing key object and the entry's position; the key passed in
    // is neither retained nor stored.
    entries[static_cast<size_t>(at)].value = newValue;
    if (valueCallbacks.release) valueCallbacks.release(nullptr, old);
    return;
  }
  const void* newKey = keyCallbacks.retain ? keyCallbacks.retain(nullptr, key) : key;
  entries.push_back({newKey, newValue});
  // The entry is already in the vector here, so a rebuild indexes it as well. Only the other
  // branch has to add its position by hand, or it would be listed twice.
  if (entries.size() > buckets_.size())
    rebuildIndex();
  else
    buckets_[hashKey(newKey) % buckets_.size()].push_back(entries.size() - 1);
}

void __CFDictionary::remove(const void* key) {
  long at = find(key);
  if (at < 0) return;
  Entry old = entries[static_cast<size_t>(at)];
  entries.erase(entries.begin() + at);
  // Erasing moves each later entry down by one, which makes their stored positions stale. This
  // makes a removal linear in the size of the dictionary.
  rebuildIndex();
  // Releases come last, when vector and index agree again, because a release can run a destructor
  // or a foreign callback that looks at this dictionary. It also keeps the key argument usable
  // during the lookup if it is the stored key itself.
  if (keyCallbacks.release) keyCallbacks.release(nullptr, old.key);
  if (valueCallbacks.release) valueCallbacks.release(nullptr, old.value);
}

void __CFDictionary::clear() {
  std::vector<Entry> old;
  // The entries move to a local vector first, so a release callback that reaches back into the
  // dictionary finds it empty and consistent.
  old.swap(entries);
  rebuildIndex();
  for (const Entry& e : old) {
    if (keyCallbacks.release) keyCallbacks.release(nullptr, e.key);
    if (valueCallbacks.release) valueCallbacks.release(nullptr, e.value);
  }
}

// The other object must be a dictionary, as the cast is unchecked. With equal counts and unique
// keys, finding each key of this side in the other is enough; order does not matter. Keys are
// looked up with the other side's callbacks, values compared with this side's.
bool __CFDictionary::equals(const Object& other) const {
  const auto& o = static_cast<const __CFDictionary&>(other);
  if (entries.size() != o.entries.size()) return false;
  for (const Entry& e : entries) {
    long at = o.find(e.key);
    if (at < 0) return false;
    const void* v = o.entries[static_cast<size_t>(at)].value;
    if (v != e.value && !(valueCallbacks.equal && valueCallbacks.equal(e.value, v))) return false;
  }
  return true;
}

std::string __CFDictionary::describe() const {
  std::string out = "{";
  // Only the CF retain callbacks show that the pointers are CF objects. Anything else may be a
  // plain integer or foreign pointer that must not be dereferenced, so two such entries print as
  // {<key> = <value>; <key> = <value>}.
  const bool cf = keyCallbacks.retain == retainCF || keyCallbacks.retain == copyStringKey;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += "; ";
    out += cf ? kx::cf::describe(entries[i].key) : "<key>";
    out += " = ";
    out += valueCallbacks.retain == retainCF ? kx::cf::describe(entries[i].value) : "<value>";
  }
  return out + "}";
}

// Gate for the functions that modify. Null gives nullptr silently, a wrong type is logged by as(),
// and an immutable dictionary is logged here, so callers need only test the pointer.
static __CFDictionary* mutableDict(CFMutableDictionaryRef d, const char* caller) {
  __CFDictionary* m = as<__CFDictionary>(d, kTypeDictionary, caller);
  if (m && !m->isMutable) {
    logError("%s: the dictionary is immutable", caller);
    return nullptr;
  }
  return m;
}

static const __CFDictionary* dict(CFDictionaryRef d, const char* caller) {
  return as<const __CFDictionary>(d, kTypeDictionary, caller);
}

extern "C" {

CFTypeID CFDictionaryGetTypeID(void) { return kTypeDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
  if (numValues < 0 || ((!keys || !values) && numValues > 0)) return nullptr;
  auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
  // If a key occurs twice, set keeps the first key object and the last value, so the count can be
  // lower than numValues.
  for (CFIndex i = 0; i < numValues; ++i) d->set(keys[i], values[i]);
  return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
  const __CFDictionary* src = dict(theDict, "CFDictionaryCreateCopy");
  if (!src) return nullptr;
  // An immutable source cannot change, so one more reference to it serves as the copy. Only a
  // mutable source has its entries duplicated.
  if (!src->isMutable) return static_cast<CFDictionaryRef>(CFRetain(src));
  auto* d = new __CFDictionary(&src->keyCallbacks, &src->valueCallbacks, false);
  for (const auto& e : src->entries) d->set(e.key, e.value);
  return d;
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  const __CFDictionary* src = dict(theDict, "CFDictionaryCreateMutableCopy");
  // A null or mistyped source still produces a dictionary: an empty mutable one with the CF
  // callbacks.
  auto* d = src ? new __CFDictionary(&src->keyCallbacks, &src->valueCallbacks, true)
                : new __CFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks, true);
  if (src)
    for (const auto& e : src->entries) d->set(e.key, e.value);
  return d;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryGetCount");
  return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryGetValue");
  if (!d) return nullptr;
  long at = d->find(key);
  // A null result can mean an absent key or a stored null value; CFDictionaryGetValueIfPresent
  // tells the two apart.
  return at >= 0 ? d->entries[static_cast<size_t>(at)].value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryGetValueIfPresent");
  if (!d) return false;
  long at = d->find(key);
  if (at < 0) return false;
  if (value) *value = d->entries[static_cast<size_t>(at)].value;
  return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryContainsKey");
  return d && d->find(key) >= 0;
}

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryContainsValue");
  if (!d) return false;
  // Values are not indexed, so this scans all entries in the worst case.
  for (const auto& e : d->entries)
    if (e.value == value || (d->valueCallbacks.equal && d->valueCallbacks.equal(e.value, value))) return true;
  return false;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryGetKeysAndValues");
  if (!d) return;
  // Each array that is passed must have room for CFDictionaryGetCount elements. Equal indexes in
  // the two arrays belong to the same entry, and either array may be null.
  for (size_t i = 0; i < d->entries.size(); ++i) {
    if (keys) keys[i] = d->entries[i].key;
    if (values) values[i] = d->entries[i].value;
  }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
  const __CFDictionary* d = dict(theDict, "CFDictionaryApplyFunction");
  if (!d || !applier) return;
  // Looping over a copy of the vector keeps the iteration valid when the applier adds entries to
  // this dictionary, which could reallocate the original.
  const std::vector<__CFDictionary::Entry> snapshot = d->entries;
  for (const auto& e : snapshot) applier(e.key, e.value, context);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (__CFDictionary* d = mutableDict(theDict, "CFDictionarySetValue")) d->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  __CFDictionary* d = mutableDict(theDict, "CFDictionaryAddValue");
  if (d && d->find(key) < 0) d->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  __CFDictionary* d = mutableDict(theDict, "CFDictionaryReplaceValue");
  if (d && d->find(key) >= 0) d->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
  if (__CFDictionary* d = mutableDict(theDict, "CFDictionaryRemoveValue")) d->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
  if (__CFDictionary* d = mutableDict(theDict, "CFDictionaryRemoveAllValues")) d->clear();
}

}  // extern "C"
