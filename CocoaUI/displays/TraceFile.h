// The trace file: a 32-byte header ("KXFF" and 28 zero bytes) and then one KantorixDataFrame
// per column, note byte first. No count, version or checksum: the length says how many.
#pragma once

#include "KantorixDataFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kantorix::trace {

inline constexpr std::size_t kHeaderSize = 32;
extern const uint8_t kHeader[kHeaderSize];

// YES when the 32 bytes at `bytes` are exactly the header.
bool headerMatches(const void* bytes);

// Header plus `count` columns.
std::vector<uint8_t> encodeTrace(const KantorixDataFrame* frames, int count);

// What a reader makes of candidate file bytes, before touching any trace.
struct TraceFileCheck {
  bool accepted = false;
  int columns = 0;    // complete records; a trailing odd byte is ignored
  std::string error;  // why it was refused, with the offending offset or size
};
// Refuses data shorter than the header, a header that differs (naming the first byte that
// does), and more than `maxColumns` records. Reads only the first `length` bytes.
TraceFileCheck checkTraceBytes(const uint8_t* bytes, std::size_t length, int maxColumns);

// Column i of accepted bytes.
inline KantorixDataFrame recordAt(const uint8_t* bytes, int i) {
  const std::size_t at = kHeaderSize + 2 * static_cast<std::size_t>(i);
  return {static_cast<int8_t>(bytes[at]), static_cast<int8_t>(bytes[at + 1])};
}

}  // namespace kantorix::trace
