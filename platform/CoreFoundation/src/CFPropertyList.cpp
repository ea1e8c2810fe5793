// Property lists through libplist. libplist parses and writes the bytes; this file maps its
// nodes to and from CF objects, with limits on size and nesting so that hostile input
// cannot exhaust memory or the stack.
#include "CFPropertyListImpl.h"

#include "CFCollections.h"
#include "CFStringImpl.h"
#include "CFValueTypes.h"

#include <CoreFoundation/KXPropertyListGuard.h>
#include <CoreFoundation/KXRegularFile.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

using namespace kx::cf;

namespace {

// The root is at depth 0, so a node at exactly this depth is still accepted. Reader and Writer
// share the limit. Their messages spell the number out as text and must follow any change.
constexpr int kMaxDepth = KX_PROPERTY_LIST_MAX_DEPTH;

// Freeing a node frees everything below it, so a PlistPtr is only for a root or for a container
// not yet attached to a parent.
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Turns a libplist tree into CF objects. Each successful conversion hands its caller a reference
// to give up or pass on; nullptr means failure, with the reason in problem. Nodes are only
// borrowed, so the tree must outlive the conversion.
struct Reader {
  CFOptionFlags options;
  std::string problem;

  CFTypeRef fail(const std::string& what) {
    // The first message wins. Enclosing containers just pass nullptr upwards, so the innermost
    // reason reaches the user.
    if (problem.empty()) problem = what;
    return nullptr;
  }

  // One case per libplist node type, read as one table; the containers recurse through
  // convertArray and convertDictionary.
  CFTypeRef convert(plist_t node, int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels");
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        // No retain is made, although the caller will release what it gets; that balance rests on
        // the boolean constants ignoring reference counts.
        return v ? kCFBooleanTrue : kCFBooleanFalse;
      }
      case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist keeps integers as 64-bit two's complement; CF numbers are signed.
        SInt64 s = static_cast<SInt64>(v);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &s);
      }
      case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
      }
      case PLIST_STRING:
      case PLIST_KEY: {
        std::string text;
        KXPropertyListText(node, &text);
        if (!isValidUTF8(text)) return fail("a string is not valid UTF-8");
        // Only the strongest option makes strings and data mutable, while containers are mutable
        // under any option but immutable.
        if (options == kCFPropertyListMutableContainersAndLeaves) return makeMutableString(text);
        return makeString(std::move(text));
      }
      case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        auto* d = new __CFData(std::vector<UInt8>(raw, raw + length),
                               options == kCFPropertyListMutableContainersAndLeaves);
        // libplist hands out an allocated copy of the bytes; the vector has its own by now.
        std::free(raw);
        return d;
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist hands dates over in 32-bit seconds, saturated at either end: such a date
        // was out of range, and could not be written back.
        const double t = sec + usec * 1e-6;
        // Both ends of the 32-bit range are refused by one magnitude test. No offset is added to t
        // because libplist and CFAbsoluteTime count from the same reference date; 10 seconds and
        // 500000 microseconds give 10.5.
        if (std::fabs(t) >= 2147483647.0) return fail("date out of range");
        return CFDateCreate(nullptr, t);
      }
      // CF has no UID object here, so the value is wrapped in a dictionary with a single entry.
      // Writer treats the result like any other dictionary.
      case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        SInt64 s = static_cast<SInt64>(v);
        CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &s);
        auto* d = new __CFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                                     options != kCFPropertyListImmutable);
        d->set(CFSTR("CF$UID"), n);
        // Gives up the creation reference once the dictionary has the entry. In convertArray the
        // reference moves into the vector instead, so nothing is released there.
        CFRelease(n);
        return d;
      }
      case PLIST_ARRAY:
        return convertArray(node, depth);
      case PLIST_DICT:
        return convertDictionary(node, depth);
      default:
        return fail("unsupported node type");
    }
  }

  CFTypeRef convertArray(plist_t node, int depth) {
    auto* a = new __CFArray(&kCFTypeArrayCallBacks, options != kCFPropertyListImmutable);
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
      CFTypeRef item = convert(plist_array_get_item(node, i), depth + 1);
      if (!item) {
        // Items already added belong to the array, so releasing it is the whole cleanup.
        CFRelease(a);
        return nullptr;
      }
      a->values.push_back(item);  // adopts the +1
    }
    return a;
  }

  // Any exit must free the iterator and the current key, both allocated by libplist; the values
  // still belong to the tree.
  CFTypeRef convertDictionary(plist_t node, int depth) {
    auto* d = new __CFDictionary(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                                 options != kCFPropertyListImmutable);
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      // A missing value marks the end of the iteration. The key is freed here too, which is
      // harmless when it is null.
      if (!value) {
        std::free(key);
        break;
      }
      std::string keyText = key ? key : "";
      std::free(key);
      // A bad key takes the same path as a failed value, so the cleanup below serves both.
      CFTypeRef item = isValidUTF8(keyText) ? convert(value, depth + 1) : fail("a key is not valid UTF-8");
      if (!item) {
        std::free(iter);
        CFRelease(d);
        return nullptr;
      }
      CFStringRef k = makeString(std::move(keyText));
      d->set(k, item);
      CFRelease(k);
      CFRelease(item);
    }
    std::free(iter);
    return d;
  }

  static CFTypeRef makeMutableString(const std::string& text) {
    // A maximum length of 0 means no limit.
    CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
    static_cast<__CFString*>(m)->set(text);
    return m;
  }
};

// The reverse of Reader: builds a libplist tree from CF objects. A returned node belongs to the
// caller until it is attached to a container, and nullptr means failure with the first reason kept
// in problem.
struct Writer {
  std::string problem;

  plist_t fail(const std::string& what) {
    if (problem.empty()) problem = what;
    return nullptr;
  }

  plist_t convert(CFTypeRef value, int depth) {
    if (!value) return fail("NULL value");
    // No record of visited containers is kept, so this limit is what ends the recursion when a
    // container holds itself.
    if (depth > kMaxDepth) return fail("nesting deeper than 512 levels (or a container holding itself)");
    const CFTypeID type = CFGetTypeID(value);
    switch (type) {
      case kTypeString:
        return plist_new_string(textOf(static_cast<CFStringRef>(value)).c_str());
      case kTypeBoolean:
        return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
      case kTypeNumber: {
        const auto* n = static_cast<const __CFNumber*>(obj(value));
        if (n->isFloat) return plist_new_real(n->real);
        // The cast keeps the bit pattern: -1 goes out as 2^64 - 1, and the opposite cast in Reader
        // undoes it. The number's kind is not written, so an SInt8 is read back as SInt64.
        return plist_new_uint(static_cast<uint64_t>(n->integer));
      }
      case kTypeData: {
        const auto* d = static_cast<const __CFData*>(obj(value));
        return plist_new_data(reinterpret_cast<const char*>(d->bytes.data()), d->bytes.size());
      }
      case kTypeDate: {
        const double t = CFDateGetAbsoluteTime(static_cast<CFDateRef>(value));
        // The finiteness test is needed because NaN would pass the range comparison. The range
        // also makes the cast of the whole seconds fit 32 bits.
        if (!std::isfinite(t) || std::fabs(t) >= 2147483647.0) return fail("date out of range");
        // Rounding down keeps the microseconds from going negative: -1.25 splits into -2 seconds
        // and 750000 microseconds, which Reader adds up to -1.25 again.
        const double whole = std::floor(t);
        return plist_new_date(static_cast<int32_t>(whole),
                              static_cast<int32_t>(std::lround((t - whole) * 1e6)));
      }
      case kTypeArray: {
        const auto* a = static_cast<const __CFArray*>(obj(value));
        // Holding the array in a PlistPtr means that a failing child frees it together with the
        // children already appended.
        PlistPtr node(plist_new_array());
        for (const void* item : a->values) {
          plist_t child = convert(item, depth + 1);
          if (!child) return nullptr;
          // The array takes over the child here, so it must not be freed separately.
          plist_array_append_item(node.get(), child);
        }
        return node.release();
      }
      case kTypeDictionary: {
        const auto* d = static_cast<const __CFDictionary*>(obj(value));
        // Sorted keys make the output independent of insertion order.
        std::vector<std::pair<std::string, const void*>> items;
        // Keys are checked and copied before any node exists; the values are borrowed from the
        // dictionary, which must not change meanwhile.
        for (const auto& e : d->entries) {
          if (CFGetTypeID(e.key) != kTypeString) return fail("a dictionary key is not a string");
          items.emplace_back(textOf(static_cast<CFStringRef>(e.key)), e.value);
        }
        std::sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        PlistPtr node(plist_new_dict());
        for (const auto& [key, item] : items) {
          plist_t child = convert(item, depth + 1);
          if (!child) return nullptr;
          plist_dict_set_item(node.get(), key.c_str(), child);
        }
        // Gives up ownership without freeing, so that the caller receives the finished node.
        return node.release();
      }
      default:
        // A URL, for example, has type ID 15 and fails with that number in the message.
        return fail("object of type " + std::to_string(type) + " is not a property list type");
    }
  }
};

void setError(CFErrorRef* error, CFIndex code, const std::string& description) {
  // When the caller passed no error pointer, no error object is created, so none can leak.
  if (error) *error = makeError(kCFErrorDomainCocoa, code, description);
}

// Shared by the file and data readers. problem must not be null, because failures are written
// through it, while format may be null and is set only on success.
CFPropertyListRef parse(const UInt8* bytes, size_t length, CFOptionFlags options,
                        CFPropertyListFormat* format, std::string* problem) {
  bool binary = false;
  PlistPtr root(KXPropertyListParse(bytes, length, problem, &binary));
  if (!root) return nullptr;
  // An option value beyond the known ones falls back to immutable: 3 is treated like 0.
  Reader reader{options > kCFPropertyListMutableContainersAndLeaves
                    ? static_cast<CFOptionFlags>(kCFPropertyListImmutable)
                    : options,
                {}};
  CFPropertyListRef result = reader.convert(root.get(), 0);
  if (!result) {
    *problem = reader.problem;
    return nullptr;
  }
  if (format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
  return result;
}

}  // namespace

// problem must point to a string. Both kinds of failure, reading and parsing, get the path put in
// front, so a caller can log the text as it stands.
CFPropertyListRef kx::cf::readPropertyListFile(const std::string& path, std::string* problem) {
  std::vector<unsigned char> bytes;
  if (!KXReadRegularFile(path, KX_PROPERTY_LIST_MAX_BYTES, &bytes, problem)) {
    *problem = path + ": " + *problem;
    return nullptr;
  }
  CFPropertyListRef result = parse(bytes.data(), bytes.size(), kCFPropertyListImmutable, nullptr, problem);
  if (!result) *problem = path + ": " + *problem;
  return result;
}

extern "C" {

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
  // Cleared first, so the caller finds NULL after a success whatever the variable held before.
  if (error) *error = nullptr;
  const __CFData* d = as<const __CFData>(data, kTypeData, "CFPropertyListCreateWithData");
  // Covers NULL as well as an object that is not data; the latter has also been logged by the type
  // check.
  if (!d) {
    setError(error, kCFPropertyListReadCorruptError, "no data");
    return nullptr;
  }
  std::string problem;
  CFPropertyListRef result = parse(d->bytes.data(), d->bytes.size(), options, format, &problem);
  if (!result) setError(error, kCFPropertyListReadCorruptError, "Cannot parse property list: " + problem);
  return result;
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
  if (error) *error = nullptr;
  // Refused before converting, so an unsupported format costs no tree. The later branches can then
  // treat anything but XML as binary.
  if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) {
    setError(error, kCFPropertyListWriteStreamError, "Cannot write property list: unsupported format");
    return nullptr;
  }
  Writer writer;
  PlistPtr root(writer.convert(propertyList, 0));
  if (!root) {
    setError(error, kCFPropertyListWriteStreamError, "Cannot write property list: " + writer.problem);
    return nullptr;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == kCFPropertyListXMLFormat_v1_0)
    plist_to_xml(root.get(), &bytes, &length);
  else
    plist_to_bin(root.get(), &bytes, &length);
  // The buffer pointer, preset to null, is the success test; the writer's return value is not
  // consulted.
  if (!bytes) {
    setError(error, kCFPropertyListWriteStreamError, "Cannot write property list: the writer failed");
    return nullptr;
  }
  CFDataRef result = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), length);
  // The buffer must go back to the release function of the writer that allocated it, and only
  // after CFDataCreate has taken the bytes.
  if (format == kCFPropertyListXMLFormat_v1_0)
    plist_to_xml_free(bytes);
  else
    plist_to_bin_free(bytes);
  return result;
}

// Copies by writing the tree to binary and reading it back, so the result follows the rules of
// both steps: numbers return as SInt64 or Float64, dates are rounded to microseconds, and one
// unsupported object makes the whole copy NULL. The reasons are dropped, since no error pointer is
// passed.
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption) {
  CFDataRef data =
      CFPropertyListCreateData(nullptr, propertyList, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
  if (!data) return nullptr;
  CFPropertyListRef copy = CFPropertyListCreateWithData(nullptr, data, mutabilityOption, nullptr, nullptr);
  CFRelease(data);
  return copy;
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
  Writer writer;
  // Validity is tested by a full trial conversion whose tree is thrown away, so it costs as much
  // time and memory as building one for output. No bytes are produced, and a NULL list is invalid.
  PlistPtr root(writer.convert(plist, 0));
  return root != nullptr;
}

}  // extern "C"
