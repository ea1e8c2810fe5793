// Key-value collections: attribute dictionaries, notification user info, info dictionaries.
// Keys compare with isEqual: (strings by contents). Entries keep their insertion order.
#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NSArray;

class NSDictionary : public NSObject {
  KX_CLASS_NAME(NSDictionary)

 public:
  using Entry = std::pair<id, id>;  // key, value

  NSDictionary() = default;

  static std::shared_ptr<NSDictionary> dictionary();
  // +dictionaryWithObject:forKey: ; an empty dictionary when either is nil.
  static std::shared_ptr<NSDictionary> dictionaryWithObject(const id& object, const id& key);
  static std::shared_ptr<NSDictionary> dictionaryWithObject(const id& object, std::string_view key);
  // From {key, value} pairs; a later pair replaces an earlier one with an equal key; pairs
  // with a nil key or value are dropped.
  static std::shared_ptr<NSDictionary> dictionaryWithEntries(std::initializer_list<Entry> entries);

  NSUInteger count() const { return entries_.size(); }
  // nil when absent.
  id objectForKey(const NSObject* key) const;
  id objectForKey(const id& key) const { return objectForKey(key.get()); }
  id objectForKey(const char* key) const { return objectForKey(std::string_view(key ? key : "")); }
  id objectForKey(std::string_view key) const;
  id objectForKey(const std::string& key) const { return objectForKey(std::string_view(key)); }
  std::shared_ptr<NSArray> allKeys() const;
  std::shared_ptr<NSArray> allValues() const;

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  bool isEqual(const NSObject* other) const override;
  std::string description() const override;

 protected:
  void setEntry(const id& key, const id& object);
  std::vector<Entry> entries_;
};

class NSMutableDictionary : public NSDictionary {
  KX_CLASS_NAME(NSMutableDictionary)

 public:
  static std::shared_ptr<NSMutableDictionary> dictionary();
  static std::shared_ptr<NSMutableDictionary> dictionaryWithDictionary(
      const std::shared_ptr<NSDictionary>& other);

  // -setObject:forKey: ; Cocoa throws NSInvalidArgumentException for a nil key or object,
  // and so do we.
  void setObject(const id& object, const id& key);
  void setObject(const id& object, std::string_view key);
  void removeObjectForKey(const NSObject* key);
  void removeObjectForKey(std::string_view key);
  void removeAllObjects() { entries_.clear(); }
};
