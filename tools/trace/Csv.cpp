#include "Csv.h"

#include <charconv>
#include <cmath>

namespace kantorix::csv {

std::string field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string record(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += field(fields[i]);
  }
  line += "\r\n";
  return line;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "";
  char buffer[64];
  // to_chars never consults the locale.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "";
  std::string text(buffer, result.ptr);
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);  // no "-0.000"
  return text;
}

Table parse(std::string_view text) {
  // A spreadsheet that re-saves the file may put UTF-8's byte-order mark before its first field.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Table table;
  size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    Record rec;
    rec.line = line;
    std::string current;
    bool ended = false;
    while (!ended) {
      if (i < text.size() && text[i] == '"') {
        ++i;
        const int opened = line;
        for (;;) {
          if (i >= text.size()) {
            table.error = "line " + std::to_string(opened) + ": a quoted field is never closed";
            return table;
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              current += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          current += c;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          table.error = "line " + std::to_string(line) + ": text after a closing quote";
          return table;
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') {
            table.error = "line " + std::to_string(line) + ": a quote inside an unquoted field";
            return table;
          }
          current += text[i++];
        }
      }
      rec.fields.push_back(std::move(current));
      current.clear();
      if (i >= text.size()) {
        ended = true;
      } else if (text[i] == ',') {
        ++i;
      } else {
        if (text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
        ended = true;
      }
    }
    table.records.push_back(std::move(rec));
  }
  return table;
}

bool toDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool toInt(const std::string& text, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace kantorix::csv
