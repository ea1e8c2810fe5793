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
  // An infinite or undefined value becomes an empty field, as does one too long for the buffer
  // below.
  if (!std::isfinite(value)) return "";
  char buffer[64];
  // to_chars never consults the locale.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "";
  std::string text(buffer, result.ptr);
  // If nothing but signs, zeros and the point is found, the value rounded to zero and its sign
  // goes; "-0.001" has a 1 and keeps it.
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);  // no "-0.000"
  return text;
}

namespace {

// Reads one field at a time from `text`, keeping the line count for messages.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return i_ >= text_.size(); }
  int line() const { return line_; }

  // Reads the field that starts here into `field`; false with `error` set when it is malformed.
  bool readField(std::string& field, std::string& error) {
    field.clear();
    return i_ < text_.size() && text_[i_] == '"' ? readQuoted(field, error) : readPlain(field, error);
  }

  // Steps past what ends a field: true when that also ended the record (a line end or the
  // end of the text), false after a comma.
  bool endsRecord() {
    if (atEnd()) return true;
    if (text_[i_] == ',') {
      ++i_;
      return false;
    }
    if (text_[i_] == '\r') ++i_;
    if (i_ < text_.size() && text_[i_] == '\n') ++i_;
    ++line_;
    return true;
  }

 private:
  bool atFieldEnd() const { return atEnd() || text_[i_] == ',' || text_[i_] == '\r' || text_[i_] == '\n'; }

  std::string where(int line) const { return "line " + std::to_string(line) + ": "; }

  bool readQuoted(std::string& field, std::string& error) {
    ++i_;
    const int opened = line_;
    for (;;) {
      if (atEnd()) {
        error = where(opened) + "a quoted field is never closed";
        return false;
      }
      const char c = text_[i_++];
      if (c == '"') {
        if (atEnd() || text_[i_] != '"') break;
        ++i_;  // a doubled quote stands for one
      } else if (c == '\n') {
        ++line_;
      }
      field += c;
    }
    if (!atFieldEnd()) {
      error = where(line_) + "text after a closing quote";
      return false;
    }
    return true;
  }

  bool readPlain(std::string& field, std::string& error) {
    while (!atFieldEnd()) {
      if (text_[i_] == '"') {
        error = where(line_) + "a quote inside an unquoted field";
        return false;
      }
      field += text_[i_++];
    }
    return true;
  }

  std::string_view text_;
  size_t i_ = 0;
  int line_ = 1;
};

}  // namespace

Table parse(std::string_view text) {
  // A spreadsheet that re-saves the file may put UTF-8's byte-order mark before its first field.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  Table table;
  Reader reader(text);
  while (!reader.atEnd()) {
    Record rec;
    rec.line = reader.line();
    do {
      std::string field;
      if (!reader.readField(field, table.error)) return table;
      rec.fields.push_back(std::move(field));
    } while (!reader.endsRecord());
    table.records.push_back(std::move(rec));
  }
  return table;
}

bool toDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // The fixed format leaves an exponent unread, so "1e3" fails the test for the end. value may
  // have been changed even when the result is false: "1,5" stores 1 first.
  auto result = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool toInt(const std::string& text, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  // A number too large for long long sets ec and is refused, not clamped.
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace kantorix::csv
