// Comma-separated values as RFC 4180 has them: fields quoted when they hold a comma, a quote
// or a line break (a quote doubled inside), records ended by CRLF. Numbers always with "." as
// the decimal mark, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kantorix::csv {

// The field as written: quoted only when it must be.
std::string field(std::string_view text);
// Fields joined by commas, ended by CRLF.
std::string record(const std::vector<std::string>& fields);

// `value` with exactly `decimals` digits after ".", locale-independent; "" for NaN or infinity.
std::string fixed(double value, int decimals);

struct Record {
  std::vector<std::string> fields;
  int line = 0;  // where the record starts, from 1
};
struct Table {
  std::vector<Record> records;
  std::string error;  // empty when the text was well formed; else what and where
};
// Splits text into records. Accepts CRLF or LF line ends, a missing last line end and a
// UTF-8 byte-order mark before the first record (spreadsheets write one);
// refuses an unterminated quoted field or a quote inside an unquoted one, naming the line.
Table parse(std::string_view text);

// A whole decimal or fixed-point number, nothing else around it (no spaces, no locale):
// false when `text` is not one.
bool toDouble(const std::string& text, double& value);
bool toInt(const std::string& text, long long& value);

}  // namespace kantorix::csv
