/*
 * Keeps key and value pairs in entries_, in the order they were first added, and finds them by a
 * linear scan with isEqual, so lookups slow down as the dictionary grows. Additions go through
 * setEntry, which keeps keys unique; equality relies on that. The factories leave out pairs with a
 * nil key or value, while the mutable setter raises an exception for them.
 */
#include <Foundation/NSDictionary.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSException.h>

std::shared_ptr<NSDictionary> NSDictionary::dictionary() { return alloc<NSDictionary>(); }

std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithObject(const id& object, const id& key) {
  auto d = alloc<NSDictionary>();
  if (object && key) d->setEntry(key, object);
  return d;
}

std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithObject(const id& object, std::string_view key) {
  return dictionaryWithObject(object, NSStr(key));
}

std::shared_ptr<NSDictionary> NSDictionary::dictionaryWithEntries(std::initializer_list<Entry> entries) {
  auto d = alloc<NSDictionary>();
  for (const auto& [key, value] : entries)
    if (key && value) d->setEntry(key, value);
  return d;
}

// Replacing a value keeps the entry's place and its first key object: setting a=1, b=2 and then
// a=3 leaves a=3, b=2. Callers must rule out a nil key or object first, since the scan calls
// isEqual on stored keys.
void NSDictionary::setEntry(const id& key, const id& object) {
  for (auto& entry : entries_) {
    if (entry.first->isEqual(key.get())) {
      entry.second = object;
      return;
    }
  }
  entries_.emplace_back(key, object);
}

id NSDictionary::objectForKey(const NSObject* key) const {
  if (!key) return nil;
  for (const auto& entry : entries_)
    if (entry.first->isEqual(key)) return entry.second;
  return nil;
}

// Compares the text directly, so no NSString is built for a lookup. Keys that are not strings are
// passed over.
id NSDictionary::objectForKey(std::string_view key) const {
  for (const auto& entry : entries_)
    if (auto* s = dynamic_cast<const NSString*>(entry.first.get()); s && s->str() == key) return entry.second;
  return nil;
}

// Walks entries_ in the same order as allValues, so key i belongs to value i as long as the
// dictionary is unchanged between the calls.
std::shared_ptr<NSArray> NSDictionary::allKeys() const {
  std::vector<id> keys;
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return alloc<NSArray>(std::move(keys));
}

std::shared_ptr<NSArray> NSDictionary::allValues() const {
  std::vector<id> values;
  for (const auto& entry : entries_) values.push_back(entry.second);
  return alloc<NSArray>(std::move(values));
}

bool NSDictionary::isEqual(const NSObject* other) const {
  auto* d = dynamic_cast<const NSDictionary*>(other);
  // With equal sizes and unique keys, finding each of our keys in the other dictionary is enough;
  // the order of the entries does not matter.
  if (!d || d->entries_.size() != entries_.size()) return false;
  for (const auto& entry : entries_) {
    id value = d->objectForKey(entry.first.get());
    if (!value || !value->isEqual(entry.second.get())) return false;
  }
  return true;
}

// Two entries give "{ a = 1; b = 2; }" and an empty dictionary gives "{}".
std::string NSDictionary::description() const {
  std::string out = "{";
  for (size_t i = 0; i < entries_.size(); ++i)
    out += (i ? "; " : " ") + entries_[i].first->description() + " = " + entries_[i].second->description();
  return out + (entries_.empty() ? "}" : "; }");
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::dictionary() {
  return alloc<NSMutableDictionary>();
}

// The new dictionary has its own entry list but refers to the same keys and values. A nil source
// gives an empty dictionary.
std::shared_ptr<NSMutableDictionary> NSMutableDictionary::dictionaryWithDictionary(
    const std::shared_ptr<NSDictionary>& other) {
  auto d = alloc<NSMutableDictionary>();
  if (other)
    for (const auto& [key, value] : *other) d->setEntry(key, value);
  return d;
}

void NSMutableDictionary::setObject(const id& object, const id& key) {
  // If both are nil, the message names the key.
  if (!object || !key)
    NSException::raise(NSInvalidArgumentException,
                       "-[NSMutableDictionary setObject:forKey:]: %s cannot be nil", key ? "object" : "key");
  setEntry(key, object);
}

void NSMutableDictionary::setObject(const id& object, std::string_view key) { setObject(object, NSStr(key)); }

// A nil or absent key changes nothing, and the remaining entries keep their order.
void NSMutableDictionary::removeObjectForKey(const NSObject* key) {
  if (key) std::erase_if(entries_, [&](const Entry& e) { return e.first->isEqual(key); });
}

void NSMutableDictionary::removeObjectForKey(std::string_view key) {
  std::erase_if(entries_, [&](const Entry& e) {
    auto* s = dynamic_cast<const NSString*>(e.first.get());
    return s && s->str() == key;
  });
}
