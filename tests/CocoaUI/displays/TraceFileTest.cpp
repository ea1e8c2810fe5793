/*
 * Pins down the trace layout from both sides: a 32-byte header, then two signed bytes per column,
 * note before tune. Encoded frames are compared with literal bytes and read back one record at a
 * time. Hand-built buffers then vary the length, the header bytes and the column limit to see what
 * the check accepts, how many columns it reports and which reason it gives.
 */
#include "TraceFile.h"
#include "TraceGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace kantorix::trace;

namespace {

// Returns a fresh copy each time, so a test can resize or corrupt its bytes without touching the
// shared constant.
std::vector<uint8_t> header() { return std::vector<uint8_t>(kHeader, kHeader + kHeaderSize); }

}  // namespace

TEST(TraceFile, HeaderIsTheMagicAndTwentyEightZeros) {
  const std::vector<uint8_t> bytes = encodeTrace(nullptr, 0);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(std::memcmp(bytes.data(), "KXFF", 4), 0);
  for (size_t i = 4; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_TRUE(headerMatches(bytes.data()));
}

TEST(TraceFile, RecordsRoundTripByteForByte) {
  const KantorixDataFrame frames[] = {{57, 0}, {57, 0}, {69, -50}, {-1, 49}, {-128, 127}};
  const std::vector<uint8_t> bytes = encodeTrace(frames, 5);
  ASSERT_EQ(bytes.size(), 32u + 10u);
  // Negative values are stored in two's complement: -50 becomes 256 - 50 = 206, or 0xCE, and -1
  // becomes 0xFF. The last frame takes both fields to the ends of a signed byte.
  const uint8_t expected[] = {57, 0, 57, 0, 69, 0xCE, 0xFF, 49, 0x80, 0x7F};
  EXPECT_EQ(std::memcmp(bytes.data() + 32, expected, sizeof expected), 0);

  const TraceFileCheck check = checkTraceBytes(bytes.data(), bytes.size(), kMaxColumns);
  ASSERT_TRUE(check.accepted) << check.error;
  ASSERT_EQ(check.columns, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(recordAt(bytes.data(), i).note, frames[i].note) << "column " << i;
    EXPECT_EQ(recordAt(bytes.data(), i).tune, frames[i].tune) << "column " << i;
  }
}

TEST(TraceFile, LengthDecidesTheColumnCount) {
  struct Row {
    size_t length;
    int columns;
  };
  // The count is (length - 32) / 2 rounded down, so 35 bytes give 3 / 2 = 1 column, and an odd
  // last byte is ignored rather than refused.
  const Row rows[] = {{32, 0}, {33, 0}, {34, 1}, {35, 1}, {32 + 2000, 1000}};
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = header();
    bytes.resize(row.length, 7);
    const TraceFileCheck check = checkTraceBytes(bytes.data(), bytes.size(), kMaxColumns);
    EXPECT_TRUE(check.accepted) << row.length << " bytes: " << check.error;
    EXPECT_EQ(check.columns, row.columns) << row.length << " bytes";
  }
}

TEST(TraceFile, BadHeadersAreRefusedWithTheReason) {
  struct Row {
    const char* name;
    size_t corruptAt;
    uint8_t value;
    size_t length;
    const char* reason;
  };
  const Row rows[] = {
      {"empty", 0, 0, 0, "shorter"},
      {"31 bytes", 0, 0, 31, "shorter"},
      {"lower-case magic", 0, 'k', 40, "offset 0"},
      {"last magic byte", 3, 'G', 40, "offset 3"},
      {"reserved byte 4", 4, 1, 40, "offset 4"},
      {"reserved byte 31", 31, 0xFF, 32, "offset 31"},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = header();
    bytes.resize(std::max<size_t>(row.length, 32), 0);
    // Rows under 32 bytes keep a valid header, so their length is the only ground for refusal.
    if (row.length >= 32) bytes[row.corruptAt] = row.value;
    // Exactly `length` bytes on the heap, so a read past them shows under AddressSanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[row.length ? row.length : 1]);
    std::memcpy(exact.get(), bytes.data(), row.length);
    const TraceFileCheck check = checkTraceBytes(row.length ? exact.get() : nullptr, row.length, kMaxColumns);
    EXPECT_FALSE(check.accepted) << row.name;
    EXPECT_NE(check.error.find(row.reason), std::string::npos) << row.name << ": " << check.error;
  }
}

TEST(TraceFile, TooManyColumnsAreRefused) {
  std::vector<uint8_t> bytes = header();
  // 22 bytes after the header make 11 columns, which pass with a limit of 11 and fail with 10: the
  // limit itself is allowed.
  bytes.resize(32 + 2 * 11, 0);
  EXPECT_TRUE(checkTraceBytes(bytes.data(), bytes.size(), 11).accepted);
  const TraceFileCheck check = checkTraceBytes(bytes.data(), bytes.size(), 10);
  EXPECT_FALSE(check.accepted);
  EXPECT_NE(check.error.find("11 columns"), std::string::npos) << check.error;
  // The length alone decides: a claimed huge length is refused before any record is read.
  EXPECT_FALSE(
      checkTraceBytes(bytes.data(), 32 + 2 * static_cast<size_t>(kMaxColumns) + 2, kMaxColumns).accepted);
}
