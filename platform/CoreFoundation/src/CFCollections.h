// Array and dictionary objects.
#ifndef KANTORIX_CF_COLLECTIONS_H
#define KANTORIX_CF_COLLECTIONS_H

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>

#include "CFObject.h"

#include <vector>

struct __CFArray : kx::cf::Object {
  __CFArray(const CFArrayCallBacks* cb, bool mut);
  ~__CFArray() override;
  bool equals(const Object& other) const override;
  CFHashCode hash() const override { return values.size(); }
  std::string describe() const override;
  const void* retainValue(const void* v) const;
  void releaseValue(const void* v) const;
  bool valuesEqual(const void* a, const void* b) const;

  CFArrayCallBacks callbacks{};
  std::vector<const void*> values;
  bool isMutable;
};

// Entries are kept in insertion order (so written property lists are stable) with a hash
// index from key hash to positions.
struct __CFDictionary : kx::cf::Object {
  __CFDictionary(const CFDictionaryKeyCallBacks* kcb, const CFDictionaryValueCallBacks* vcb, bool mut);
  ~__CFDictionary() override;
  bool equals(const Object& other) const override;
  CFHashCode hash() const override { return entries.size(); }
  std::string describe() const override;

  // Index of the entry with this key, -1 when absent.
  long find(const void* key) const;
  void set(const void* key, const void* value);
  void remove(const void* key);
  void clear();

  CFDictionaryKeyCallBacks keyCallbacks{};
  CFDictionaryValueCallBacks valueCallbacks{};
  struct Entry {
    const void* key;
    const void* value;
  };
  std::vector<Entry> entries;
  bool isMutable;

 private:
  CFHashCode hashKey(const void* key) const;
  bool keysEqual(const void* a, const void* b) const;
  void rebuildIndex();
  std::vector<std::vector<size_t>> buckets_;
};

#endif
