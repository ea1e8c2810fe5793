// Property lists built to break the reader: NUL characters, nesting far past the limit,
// binary object graphs that cycle or multiply. Each is refused with a reason; none may abort,
// overflow the stack or exhaust memory. The deep and large inputs are generated here.
#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A binary property list assembled object by object; references and offsets are 4 bytes.
struct BinaryList {
  std::vector<std::string> objects;

  static std::string be(std::uint64_t v, int size) {
    std::string out(static_cast<size_t>(size), '\0');
    for (int i = size - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    return out;
  }
  static std::string marker(int type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>(type << 4 | static_cast<int>(count)));
    return std::string(1, static_cast<char>(type << 4 | 0xF)) + "\x12" + be(count, 4);
  }
  std::uint32_t add(std::string encoded) {
    objects.push_back(std::move(encoded));
    return static_cast<std::uint32_t>(objects.size() - 1);
  }
  std::uint32_t array(const std::vector<std::uint32_t>& refs) {
    std::string o = marker(0xA, refs.size());
    for (auto r : refs) o += be(r, 4);
    return add(o);
  }
  std::uint32_t dict(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items) {
    std::string o = marker(0xD, items.size());
    for (const auto& kv : items) o += be(kv.first, 4);
    for (const auto& kv : items) o += be(kv.second, 4);
    return add(o);
  }
  std::uint32_t ascii(const std::string& s) { return add(marker(0x5, s.size()) + s); }
  std::uint32_t utf16(const std::u16string& s) {
    std::string o = marker(0x6, s.size());
    for (char16_t c : s) o += be(c, 2);
    return add(o);
  }
  std::string build(std::uint32_t top) const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const std::uint64_t table = out.size();
    for (auto off : offsets) out += be(off, 4);
    out += std::string(6, '\0') + "\x04\x04" + be(objects.size(), 8) + be(top, 8) + be(table, 8);
    return out;
  }
};

// depth arrays, each holding the next; the innermost is empty. The top is at level 0, so
// `depth` arrays reach level depth - 1.
std::string binaryNested(int depth) {
  BinaryList list;
  std::uint32_t inner = list.array({});
  for (int i = 1; i < depth; ++i) inner = list.array({inner});
  return list.build(inner);
}

std::string xmlNested(int depth, const char* open = "<array>", const char* close = "</array>") {
  std::string xml = "<plist>";
  xml.reserve(static_cast<size_t>(depth) * 16 + 16);
  for (int i = 0; i < depth; ++i) xml += open;
  for (int i = 0; i < depth; ++i) xml += close;
  return xml + "</plist>";
}

// depth dictionaries, each holding the next under key "k"; the innermost is empty.
std::string xmlNestedDicts(int depth) {
  std::string xml = "<plist>";
  for (int i = 1; i < depth; ++i) xml += "<dict><key>k</key>";
  xml += "<dict/>";
  for (int i = 1; i < depth; ++i) xml += "</dict>";
  return xml + "</plist>";
}

// Each level holds the level below twice: 2^levels values from a few hundred bytes.
std::string binaryDoubling(int levels) {
  BinaryList list;
  std::uint32_t inner = list.ascii("x");
  for (int i = 0; i < levels; ++i) inner = list.array({inner, inner});
  return list.build(inner);
}

std::string binaryCycle() {
  BinaryList list;
  // Object 0 is an array holding object 1, which holds object 0.
  list.add(BinaryList::marker(0xA, 1) + BinaryList::be(1, 4));
  list.add(BinaryList::marker(0xA, 1) + BinaryList::be(0, 4));
  return list.build(0);
}

std::string binaryString(const std::string& s) {
  BinaryList list;
  return list.build(list.ascii(s));
}

std::string binaryKey(const std::string& key) {
  BinaryList list;
  const auto k = list.ascii(key);
  const auto v = list.ascii("v");
  return list.build(list.dict({{k, v}}));
}

std::string binaryUTF16(const std::u16string& s) {
  BinaryList list;
  return list.build(list.utf16(s));
}

std::string binaryTopOutOfRange() {
  std::string b = binaryString("x");
  b[b.size() - 9] = 5;  // the top object's number, last byte; there is one object
  return b;
}

std::string xmlDictionary(int keys) {
  std::string xml = "<plist><dict>";
  xml.reserve(static_cast<size_t>(keys) * 36 + 32);
  for (int i = 0; i < keys; ++i) xml += "<key>k" + std::to_string(i) + "</key><true/>";
  return xml + "</dict></plist>";
}

std::string binaryDictionary(int keys) {
  BinaryList list;
  const auto value = list.ascii("v");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
  for (int i = 0; i < keys; ++i) items.emplace_back(list.ascii("k" + std::to_string(i)), value);
  return list.build(list.dict(items));
}

struct Outcome {
  bool parsed;
  std::string error;
};

Outcome read(const std::string& input) {
  CFRef<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(input.data()),
                                     static_cast<CFIndex>(input.size())));
  CFRef<CFErrorRef> error;
  CFRef<CFPropertyListRef> plist(
      CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, error.adopt()));
  return {static_cast<bool>(plist),
          error ? KXStringFromCF(CFRef<CFStringRef>(CFErrorCopyDescription(error.get())).get()) : ""};
}

const std::string kNul(1, '\0');

TEST(HostilePropertyList, IsRefusedWithItsReason) {
  struct Case {
    const char* name;
    std::string input;
    const char* reason;  // a part of the error's description
  } cases[] = {
      {"NUL in an XML string (18 bytes)", "<string>" + kNul + "</string>", "NUL"},
      {"NUL in an XML key", "<plist><dict><key>a" + kNul + "b</key><true/></dict></plist>", "NUL"},
      {"decimal reference to NUL", "<plist><string>a&#0;b</string></plist>", "NUL"},
      {"hex reference to NUL", "<plist><dict><key>&#x00;</key><true/></dict></plist>", "NUL"},
      {"NUL in a binary string", binaryString("a" + kNul), "NUL"},
      {"NUL in a binary key", binaryKey(kNul), "NUL"},
      {"NUL in a UTF-16 string", binaryUTF16(std::u16string(u"a\0b", 3)), "NUL"},
      {"XML arrays 200000 deep", xmlNested(200000), "deeper than 512"},
      {"XML dictionaries 100000 deep", xmlNestedDicts(100000), "deeper than 512"},
      {"XML arrays 514 deep", xmlNested(514), "deeper than 512"},
      {"binary arrays 100000 deep", binaryNested(100000), "deeper than 512"},
      {"binary arrays 514 deep", binaryNested(514), "deeper than 512"},
      {"binary cycle", binaryCycle(), "holds itself"},
      {"binary shared 2^40 times", binaryDoubling(40), "values"},
      {"binary top object out of range", binaryTopOutOfRange(), "malformed"},
      {"XML dictionary of 65537 keys", xmlDictionary(KX_PROPERTY_LIST_MAX_KEYS + 1), "more than 65536 keys"},
      {"XML dictionary of 500000 keys", xmlDictionary(500000), "more than 65536 keys"},
      {"binary dictionary of 65537 keys", binaryDictionary(KX_PROPERTY_LIST_MAX_KEYS + 1),
       "more than 65536 keys"},
      // Read, it would be a date that cannot be written back (found by fuzz_property_list).
      {"date in the year 1012", "<plist><date>1012-01-01T00:00:00Z</date></plist>", "date out of range"},
  };
  for (const auto& c : cases) {
    const Outcome out = read(c.input);
    EXPECT_FALSE(out.parsed) << c.name;
    EXPECT_NE(out.error.find(c.reason), std::string::npos) << c.name << ": " << out.error;
  }
}

TEST(HostilePropertyList, NestingAndKeysUpToTheLimitsAreRead) {
  // 513 containers: the innermost sits at level 512, the deepest allowed.
  for (const auto& [name, input] :
       {std::pair<const char*, std::string>{"XML arrays", xmlNested(513)},
        {"XML dictionaries", xmlNestedDicts(513)},
        {"binary arrays", binaryNested(513)},
        {"XML dictionary of 65536 keys", xmlDictionary(KX_PROPERTY_LIST_MAX_KEYS)},
        {"binary dictionary of 65536 keys", binaryDictionary(KX_PROPERTY_LIST_MAX_KEYS)}}) {
    const Outcome out = read(input);
    EXPECT_TRUE(out.parsed) << name << ": " << out.error;
  }
}

TEST(HostilePropertyList, SharedObjectsWithinTheLimitAreRead) {
  // 2^12 leaves through 12 doubling levels: a shared object is not by itself a fault.
  const Outcome out = read(binaryDoubling(12));
  EXPECT_TRUE(out.parsed) << out.error;
}

}  // namespace
