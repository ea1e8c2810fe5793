/*
 * Implements the CFData functions over __CFData, which owns its bytes in a vector. Creating and
 * appending copy the caller's bytes in, while the pointer functions hand out the vector's own
 * storage. Changes pass through mutableData, which turns away objects created immutable.
 */
#include "CFValueTypes.h"

#include <algorithm>
#include <cstring>

using namespace kx::cf;

CFHashCode __CFData::hash() const {
  // FNV-1a over at most the first 64 bytes plus the length: cheap and good enough.
  CFHashCode h = 1469598103934665603UL ^ bytes.size();
  // Data of equal length that differ only after byte 64 hash alike, so equal hashes do not prove
  // equal data. Changing mutable data can change its hash.
  for (size_t i = 0; i < std::min<size_t>(bytes.size(), 64); ++i) h = (h ^ bytes[i]) * 1099511628211UL;
  return h;
}

std::string __CFData::describe() const {
  std::string out = "<";
  char hex[4];
  // The bytes 0x01 and 0xab print as "<01ab>". With 65 bytes, 64 are printed and "..." follows.
  for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  if (bytes.size() > 64) out += "...";
  return out + ">";
}

static __CFData* mutableData(CFMutableDataRef d, const char* caller) {
  __CFData* m = as<__CFData>(d, kTypeData, caller);
  if (m && !m->isMutable) {
    logError("%s: the data is immutable", caller);
    return nullptr;
  }
  return m;
}

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kTypeData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  return new __CFData(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
  const __CFData* d = as<const __CFData>(theData, kTypeData, "CFDataCreateCopy");
  if (!d) return nullptr;
  // Immutable bytes cannot change, so the copy is the same object with one more reference. A
  // mutable source needs a real copy, or later changes would show through.
  if (!d->isMutable) return static_cast<CFDataRef>(CFRetain(d));
  return new __CFData(d->bytes, false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  auto* d = new __CFData({}, true);
  // The capacity is only a hint and the length stays 0. Above 1 << 26 (67108864 bytes) nothing is
  // reserved, so an enormous value costs no memory, and the data can still grow past it.
  if (capacity > 0 && capacity <= (1L << 26)) d->bytes.reserve(static_cast<size_t>(capacity));
  return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
  const __CFData* d = as<const __CFData>(theData, kTypeData, "CFDataCreateMutableCopy");
  return new __CFData(d ? d->bytes : std::vector<UInt8>{}, true);
}

CFIndex CFDataGetLength(CFDataRef theData) {
  const __CFData* d = as<const __CFData>(theData, kTypeData, "CFDataGetLength");
  return d ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

// Points into the object, so it is good only until the data is released or a change of length
// moves the storage.
const UInt8* CFDataGetBytePtr(CFDataRef theData) {
  const __CFData* d = as<const __CFData>(theData, kTypeData, "CFDataGetBytePtr");
  return d ? d->bytes.data() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
  __CFData* d = mutableData(theData, "CFDataGetMutableBytePtr");
  return d ? d->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer) {
  const __CFData* d = as<const __CFData>(theData, kTypeData, "CFDataGetBytes");
  if (!d || !buffer || range.location < 0 || range.length < 0 ||
      range.location + range.length > static_cast<CFIndex>(d->bytes.size())) {
    if (d) logError("CFDataGetBytes: range {%ld, %ld} outside the data", range.location, range.length);
    return;
  }
  std::memcpy(buffer, d->bytes.data() + range.location, static_cast<size_t>(range.length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
  __CFData* d = mutableData(theData, "CFDataSetLength");
  // Growing fills the new bytes with zeros and shrinking drops the tail. A negative length is
  // ignored.
  if (d && length >= 0) d->bytes.resize(static_cast<size_t>(length), 0);
}

// The bytes must not come from this object's own storage, as inserting may move it while they are
// read.
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
  __CFData* d = mutableData(theData, "CFDataAppendBytes");
  if (!d || length <= 0 || !bytes) return;
  d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

}  // extern "C"
