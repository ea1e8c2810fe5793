// Word wrapping for labels that hold a sentence (alerts, the save panel's refusals).
#include <AppKit/NSText.h>

namespace {

bool fits(const std::string& text, const NSFont& font, CGFloat width) {
  return KXTextSize(text, font).width <= width;
}

// Bytes in the UTF-8 character that starts with `lead`.
size_t characterLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::vector<std::string> KXWrapText(const std::string& text, const NSFont& font, CGFloat width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;  // words are joined again by one space
    if (at >= text.size()) break;
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string joined = line.empty() ? word : line + " " + word;
    if (fits(joined, font, width)) {
      line = joined;
      at = end;
      continue;
    }
    if (!line.empty()) {
      lines.push_back(line);
      line.clear();
      continue;
    }
    // A word wider than the line: as many characters as fit, at least one.
    size_t cut = at + characterLength(static_cast<unsigned char>(text[at]));
    while (cut < end) {
      const size_t next = cut + characterLength(static_cast<unsigned char>(text[cut]));
      if (next > end || !fits(text.substr(at, next - at), font, width)) break;
      cut = next;
    }
    lines.push_back(text.substr(at, cut - at));
    at = cut;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
