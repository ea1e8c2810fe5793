/*
 * Writes and checks the trace file bytes; encodeTrace and both header checks share kHeader, so
 * what is written here is accepted on reading, up to the column limit.
 */
#include "TraceFile.h"

#include <cstring>

namespace kantorix::trace {

const uint8_t kHeader[kHeaderSize] = {'K', 'X', 'F', 'F'};  // the rest is zero

bool headerMatches(const void* bytes) {
  return bytes != nullptr && std::memcmp(bytes, kHeader, kHeaderSize) == 0;
}

std::vector<uint8_t> encodeTrace(const KantorixDataFrame* frames, int count) {
  std::vector<uint8_t> bytes(kHeader, kHeader + kHeaderSize);
  if (count <= 0 || frames == nullptr) return bytes;
  // Widened before doubling, so a large count cannot overflow an int.
  bytes.reserve(kHeaderSize + 2 * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(frames[i].note));
    bytes.push_back(static_cast<uint8_t>(frames[i].tune));
  }
  return bytes;
}

TraceFileCheck checkTraceBytes(const uint8_t* bytes, std::size_t length, int maxColumns) {
  TraceFileCheck check;
  if (bytes == nullptr || length < kHeaderSize) {
    check.error = "trace data of " + std::to_string(length) + " bytes is shorter than the " +
                  std::to_string(kHeaderSize) + "-byte header";
    return check;
  }
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    if (bytes[i] != kHeader[i]) {
      check.error = "trace header differs at offset " + std::to_string(i);
      return check;
    }
  }
  // Rounds down, so 37 bytes hold 2 records: 5 bytes follow the header and the last is left over.
  const std::size_t records = (length - kHeaderSize) / 2;
  if (records > static_cast<std::size_t>(maxColumns)) {
    check.error =
        "trace of " + std::to_string(records) + " columns exceeds the limit of " + std::to_string(maxColumns);
    return check;
  }
  check.accepted = true;
  // The limit check above keeps records within a non-negative maxColumns, so narrowing to int
  // loses nothing.
  check.columns = static_cast<int>(records);
  return check;
}

}  // namespace kantorix::trace
