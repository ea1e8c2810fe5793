// The scan before libplist (see KXPropertyListGuard.h). Both scans use an explicit stack or
// a counter, never recursion, so their own depth is bounded by nothing but memory.
#include <CoreFoundation/KXPropertyListGuard.h>
#include <CoreFoundation/KXCLocale.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kMaxDepth = KX_PROPERTY_LIST_MAX_DEPTH;
constexpr std::uint64_t kMaxValues = KX_PROPERTY_LIST_MAX_VALUES;
constexpr std::uint64_t kMaxKeys = KX_PROPERTY_LIST_MAX_KEYS;

const std::string kNul = "a string or key holds a NUL character";
const std::string kTooDeep = "containers nested deeper than " + std::to_string(kMaxDepth) + " levels";
const std::string kTooMany = "more than " + std::to_string(kMaxValues) + " values";
const std::string kTooManyKeys = "a dictionary of more than " + std::to_string(kMaxKeys) + " keys";

bool startsWith(const char* p, const char* end, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// Skips to just past `terminator`; end when it is missing.
const char* skipPast(const char* p, const char* end, const char* terminator) {
  const std::size_t n = std::strlen(terminator);
  for (; p + n <= end; ++p)
    if (std::memcmp(p, terminator, n) == 0) return p + n;
  return end;
}

// A numeric character reference at p ("&#" then decimal, or "&#x" then hex digits): returns
// where its digits end, and sets `nul` when it names character 0.
const char* skipCharacterReference(const char* p, const char* end, bool& nul) {
  const char* q = p + 2;
  const bool hex = q < end && (*q == 'x' || *q == 'X');
  if (hex) ++q;
  const auto digit = [hex](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  unsigned long long value = 0;
  bool digits = false;
  for (; q < end && *q != ';'; ++q) {
    const int d = digit(*q);
    if (d < 0) break;
    digits = true;
    value = std::min<unsigned long long>(value * (hex ? 16 : 10) + static_cast<unsigned>(d), 0x110000);
  }
  nul = digits && value == 0;
  return q;
}

// A DOCTYPE at p, possibly with an internal subset in brackets: returns just past it.
const char* skipDoctype(const char* p, const char* end) {
  int brackets = 0;
  for (++p; p < end; ++p) {
    if (*p == '[')
      ++brackets;
    else if (*p == ']')
      --brackets;
    else if (*p == '>' && brackets <= 0)
      break;
  }
  if (p < end) ++p;
  return p;
}

// A start tag at p: its name, whether it closes itself, and where its '>' is (end when
// missing). A '>' inside a quoted attribute value does not end the tag.
const char* readStartTag(const char* p, const char* end, std::string& tag, bool& selfClosing) {
  const char* name = p + 1;
  const char* q = name;
  while (q < end && *q != '>' && *q != '/' && !std::isspace(static_cast<unsigned char>(*q))) ++q;
  tag.assign(name, q);
  char quote = 0;
  for (; q < end; ++q) {
    if (quote) {
      if (*q == quote) quote = 0;
    } else if (*q == '"' || *q == '\'') {
      quote = *q;
    } else if (*q == '>') {
      break;
    }
  }
  selfClosing = q < end && q > name && q[-1] == '/';
  return q;
}

// XML: element nesting counted tag by tag. The <plist> element and a leaf or key add two
// levels to the containers' own (a leaf one level too deep is left to the reader's check); values are the elements other than <plist> and <key>. Numeric
// character references are read as well, since &#0; would become a NUL in a string.
std::string scanXML(const char* p, const char* end) {
  if (std::memchr(p, '\0', static_cast<std::size_t>(end - p))) return kNul;
  std::size_t depth = 0;
  std::uint64_t values = 0;
  std::vector<std::uint64_t> keys(1, 0);  // <key> elements met in each open element
  while (p < end) {
    if (*p == '&' && p + 1 < end && p[1] == '#') {
      bool nul = false;
      p = skipCharacterReference(p, end, nul);
      if (nul) return kNul;
      continue;
    }
    if (*p != '<') {
      ++p;
      continue;
    }
    if (startsWith(p, end, "<!--")) {
      p = skipPast(p + 4, end, "-->");
    } else if (startsWith(p, end, "<![CDATA[")) {
      p = skipPast(p + 9, end, "]]>");
    } else if (startsWith(p, end, "<?")) {
      p = skipPast(p + 2, end, "?>");
    } else if (startsWith(p, end, "<!")) {
      p = skipDoctype(p, end);
    } else if (startsWith(p, end, "</")) {
      if (depth > 0) --depth;
      if (keys.size() > 1) keys.pop_back();
      p = skipPast(p + 2, end, ">");
    } else {
      std::string tag;
      bool selfClosing = false;
      const char* q = readStartTag(p, end, tag, selfClosing);
      if (tag != "plist" && tag != "key" && ++values > kMaxValues) return kTooMany;
      if (tag == "key" && ++keys.back() > kMaxKeys) return kTooManyKeys;
      if (!selfClosing && ++depth > kMaxDepth + 3) return kTooDeep;
      if (!selfClosing) keys.push_back(0);
      p = q < end ? q + 1 : end;
    }
  }
  return "";
}

// Binary: the object graph walked from the top object with an explicit stack. The height of
// each object and the number of values it expands to (a shared object is copied at every
// reference) are kept per object, so the walk visits each object once.
class BinaryScan {
 public:
  BinaryScan(const unsigned char* b, std::size_t n) : b_(b), n_(n) {}

  std::string run() {
    if (n_ < 8 + 32) return malformed("too short for its trailer");
    const unsigned char* t = b_ + n_ - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = be(t + 8, 8);
    const std::uint64_t top = be(t + 16, 8);
    tableAt_ = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
      return malformed("bad integer sizes");
    if (count_ == 0 || top >= count_) return malformed("bad object count");
    // A list written whole holds no unreachable objects, so more objects than values means
    // more values than the limit; this also bounds the walk's own tables.
    if (count_ > kMaxValues) return kTooMany;
    if (tableAt_ < 8 || tableAt_ > n_ - 32 || count_ > (n_ - 32 - tableAt_) / offsetSize_)
      return malformed("offset table out of range");
    state_.assign(count_, 0);
    height_.assign(count_, 0);
    values_.assign(count_, 0);
    return walk(top);
  }

 private:
  struct Frame {
    std::uint64_t object;
    std::size_t refsAt;
    std::uint64_t refs;
    std::uint64_t next = 0;
  };

  static std::uint64_t be(const unsigned char* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
  }

  std::string malformed(const std::string& what) const { return "malformed binary property list: " + what; }

  // Opens an object: checks a string for NUL, and for a container gives where its references
  // start and how many there are (0 for a leaf).
  std::string open(std::uint64_t object, Frame* frame) {
    const std::uint64_t at = be(b_ + tableAt_ + object * offsetSize_, offsetSize_);
    const std::size_t limit = tableAt_;
    if (at < 8 || at >= limit) return malformed("object offset out of range");
    const unsigned char marker = b_[at];
    const unsigned type = marker >> 4;
    std::uint64_t length = marker & 0x0F;
    std::size_t body = at + 1;
    const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
    if (sized && length == 0x0F) {
      if (body >= limit || (b_[body] >> 4) != 0x1 || (b_[body] & 0x0F) > 3) return malformed("bad length");
      const unsigned size = 1u << (b_[body] & 0x0F);
      if (body + 1 + size > limit) return malformed("length past the end");
      length = be(b_ + body + 1, size);
      body += 1 + size;
    }
    frame->object = object;
    frame->refsAt = body;
    frame->refs = 0;
    frame->next = 0;
    const std::uint64_t room = limit - body;
    switch (type) {
      case 0x5:
        if (length > room) return malformed("string past the end");
        if (std::memchr(b_ + body, 0, length)) return kNul;
        break;
      case 0x6:
        if (length > room / 2) return malformed("string past the end");
        for (std::uint64_t i = 0; i < length; ++i)
          if (b_[body + 2 * i] == 0 && b_[body + 2 * i + 1] == 0) return kNul;
        break;
      case 0xD:
        if (length > kMaxKeys) return kTooManyKeys;
        [[fallthrough]];
      case 0xA:
      case 0xC:
        frame->refs = type == 0xD ? length * 2 : length;
        if (length > room / refSize_ || frame->refs > room / refSize_)
          return malformed("container past the end");
        break;
      default:
        break;
    }
    return "";
  }

  std::string walk(std::uint64_t top) {
    std::vector<Frame> stack;
    Frame first{};
    if (auto problem = open(top, &first); !problem.empty()) return problem;
    state_[top] = 1;
    stack.push_back(first);
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.refs) {
        std::uint16_t height = 0;
        std::uint64_t values = 1;
        for (std::uint64_t i = 0; i < f.refs; ++i) {
          const std::uint64_t child = be(b_ + f.refsAt + i * refSize_, refSize_);
          height = std::max(height, height_[child]);
          values += values_[child];
        }
        if (values > kMaxValues) return kTooMany;
        state_[f.object] = 2;
        height_[f.object] = static_cast<std::uint16_t>(height + 1);
        values_[f.object] = static_cast<std::uint32_t>(values);
        if (height > kMaxDepth) return kTooDeep;
        stack.pop_back();
        continue;
      }
      const std::uint64_t child = be(b_ + f.refsAt + f.next * refSize_, refSize_);
      ++f.next;
      if (child >= count_) return malformed("reference out of range");
      if (state_[child] == 1) return "a container holds itself";
      if (state_[child] == 2) continue;
      if (stack.size() > kMaxDepth + 1) return kTooDeep;
      Frame next{};
      if (auto problem = open(child, &next); !problem.empty()) return problem;
      state_[child] = 1;
      stack.push_back(next);
    }
    return "";
  }

  const unsigned char* b_;
  std::size_t n_;
  unsigned offsetSize_ = 0, refSize_ = 0;
  std::uint64_t count_ = 0, tableAt_ = 0;
  std::vector<unsigned char> state_;  // 0 unseen, 1 on the stack, 2 done
  std::vector<std::uint16_t> height_;
  std::vector<std::uint32_t> values_;
};

bool isBinary(const unsigned char* b, std::size_t n) { return n >= 8 && std::memcmp(b, "bplist00", 8) == 0; }

}  // namespace

std::string KXPropertyListScan(const void* bytes, std::size_t length) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (isBinary(b, length)) return BinaryScan(b, length).run();
  const char* p = static_cast<const char*>(bytes);
  return scanXML(p, p + length);
}

plist_t KXPropertyListParse(const void* bytes, std::size_t length, std::string* problem, bool* binary) {
  const auto* b = static_cast<const unsigned char*>(bytes);
  const bool isBin = isBinary(b, length);
  if (binary) *binary = isBin;
  if (length == 0) {
    *problem = "empty input";
    return nullptr;
  }
  if (length > static_cast<std::size_t>(KX_PROPERTY_LIST_MAX_BYTES)) {
    *problem = "input of " + std::to_string(length) + " bytes is larger than the limit";
    return nullptr;
  }
  if (!isBin && !std::memchr(b, '<', length)) {
    *problem = "not an XML or binary property list";
    return nullptr;
  }
  if (std::string refusal = KXPropertyListScan(bytes, length); !refusal.empty()) {
    *problem = refusal;
    return nullptr;
  }
  plist_t root = nullptr;
  if (isBin) {
    plist_from_bin(static_cast<const char*>(bytes), static_cast<uint32_t>(length), &root);
  } else {
    // The XML parser reads a NUL-terminated buffer, so give it one.
    const std::string text(static_cast<const char*>(bytes), length);
    // libplist reads <real> with atof, which follows LC_NUMERIC.
    KXCLocaleScope cLocale;
    plist_from_xml(text.c_str(), static_cast<uint32_t>(text.size()), &root);
  }
  if (!root) *problem = isBin ? "malformed binary property list" : "malformed XML property list";
  return root;
}

bool KXPropertyListText(plist_t node, std::string* text) {
  if (!node) return false;
  const plist_type type = plist_get_node_type(node);
  if (type == PLIST_STRING) {
    uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    text->assign(p ? p : "", p ? static_cast<std::size_t>(length) : 0);
    return true;
  }
  if (type == PLIST_KEY) {
    // No length getter exists for keys; the scan has refused keys holding a NUL, for which
    // alone the getter asserts.
    char* raw = nullptr;
    plist_get_key_val(node, &raw);
    text->assign(raw ? raw : "");
    std::free(raw);
    return true;
  }
  return false;
}
