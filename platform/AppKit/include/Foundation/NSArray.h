// Ordered collections of objects. An array never holds nil: nil elements are dropped.
#pragma once

#include <Foundation/NSObject.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class NSArray : public NSObject {
  KX_CLASS_NAME(NSArray)

 public:
  NSArray() = default;
  explicit NSArray(std::vector<id> objects);

  static std::shared_ptr<NSArray> array();
  static std::shared_ptr<NSArray> arrayWithObject(const id& object);
  static std::shared_ptr<NSArray> arrayWithObjects(std::initializer_list<id> objects);
  static std::shared_ptr<NSArray> arrayWithArray(const std::shared_ptr<NSArray>& other);

  NSUInteger count() const { return objects_.size(); }
  // Throws NSException NSRangeException past the end, as Cocoa does.
  id objectAtIndex(NSUInteger index) const;
  id firstObject() const { return objects_.empty() ? nil : objects_.front(); }
  id lastObject() const { return objects_.empty() ? nil : objects_.back(); }
  // By isEqual: (strings by contents).
  BOOL containsObject(const NSObject* object) const;
  // NSNotFound when absent.
  NSUInteger indexOfObject(const NSObject* object) const;

  std::vector<id>::const_iterator begin() const { return objects_.begin(); }
  std::vector<id>::const_iterator end() const { return objects_.end(); }
  const std::vector<id>& objects() const { return objects_; }

  bool isEqual(const NSObject* other) const override;
  std::string description() const override;

 protected:
  std::vector<id> objects_;
};

inline constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(-1) >> 1;

class NSMutableArray : public NSArray {
  KX_CLASS_NAME(NSMutableArray)

 public:
  using NSArray::NSArray;

  static std::shared_ptr<NSMutableArray> array();
  static std::shared_ptr<NSMutableArray> arrayWithCapacity(NSUInteger capacity);
  static std::shared_ptr<NSMutableArray> arrayWithArray(const std::shared_ptr<NSArray>& other);

  // Throws NSException NSInvalidArgumentException for nil, as Cocoa does.
  void addObject(const id& object);
  // Throws NSRangeException for an index past the end, NSInvalidArgumentException for nil.
  void insertObject(const id& object, NSUInteger index);
  void replaceObjectAtIndex(NSUInteger index, const id& object);
  void removeObjectAtIndex(NSUInteger index);
  void removeObject(const NSObject* object);
  void removeLastObject();
  void removeAllObjects() { objects_.clear(); }
};
