// Byte buffers. Writes to files are all-or-nothing when asked to be atomic.
#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSMutableData;

class NSData : public NSObject {
  KX_CLASS_NAME(NSData)

 public:
  NSData() = default;
  explicit NSData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  static std::shared_ptr<NSData> data();
  // Copies `length` bytes; a null `bytes` with a non-zero length gives nil.
  static std::shared_ptr<NSData> dataWithBytes(const void* bytes, NSUInteger length);
  static std::shared_ptr<NSData> dataWithData(const std::shared_ptr<NSData>& other);
  // The whole file; nil when it cannot be read.
  static std::shared_ptr<NSData> dataWithContentsOfFile(NSStringArg path);

  // Null for empty data.
  const void* bytes() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  NSUInteger length() const { return bytes_.size(); }
  std::shared_ptr<NSData> copy() const;
  std::shared_ptr<NSMutableData> mutableCopy() const;
  BOOL isEqualToData(const std::shared_ptr<NSData>& other) const;

  // Atomically: the bytes go to a new temporary file in the same folder, which is flushed
  // to disk (fsync) and then renamed over `path`, so that `path` holds either its old
  // contents or all of the new ones, never a part. Any failure (a missing or read-only
  // folder, a full disk) leaves `path` as it was, removes the temporary file and answers NO.
  // Not atomically: `path` is truncated and written in place.
  BOOL writeToFile(NSStringArg path, BOOL atomically) const;

  bool isEqual(const NSObject* other) const override;
  std::size_t hash() const override;
  // "<0a1b2c3d 4e>", as Cocoa prints data.
  std::string description() const override;

 protected:
  std::vector<std::uint8_t> bytes_;
};

class NSMutableData : public NSData {
  KX_CLASS_NAME(NSMutableData)

 public:
  using NSData::NSData;

  static std::shared_ptr<NSMutableData> data();
  // Empty, with room for `capacity` bytes before it reallocates.
  static std::shared_ptr<NSMutableData> dataWithCapacity(NSUInteger capacity);
  // `length` zero bytes.
  static std::shared_ptr<NSMutableData> dataWithLength(NSUInteger length);
  static std::shared_ptr<NSMutableData> dataWithBytes(const void* bytes, NSUInteger length);

  // Null for empty data. Valid until the length changes.
  void* mutableBytes() { return bytes_.empty() ? nullptr : bytes_.data(); }
  // A null `bytes` appends nothing.
  void appendBytes(const void* bytes, NSUInteger length);
  void appendData(const std::shared_ptr<NSData>& other);
  // New bytes are zero.
  void setLength(NSUInteger length) { bytes_.resize(length); }
  void increaseLengthBy(NSUInteger extra) { bytes_.resize(bytes_.size() + extra); }
};

// Test hook: called by an atomic write after the temporary file is written and flushed and
// before it is renamed over the target, with the temporary file's path. Returning false
// makes the write fail there (as a failed rename would). nullptr removes the hook.
using NSDataAtomicWriteHook = bool (*)(const char* temporaryPath);
void NSDataSetAtomicWriteHook(NSDataAtomicWriteHook hook);
