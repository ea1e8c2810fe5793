/*
 * Ordered collections of objects kept in one vector, which the mutable class edits in place. The
 * constructor drops nil and the mutators raise on it, so the searching, comparing and describing
 * code dereferences elements without a check. Indexes are tested before use and a bad one raises
 * NSRangeException. Nothing here locks, so an array being changed must not be used from another
 * thread.
 */
#include <Foundation/NSArray.h>

#include <Foundation/NSException.h>

#include <algorithm>

// Nil entries are removed rather than ending the list: {a, nil, b} becomes two elements, with b at
// index 1.
NSArray::NSArray(std::vector<id> objects) : objects_(std::move(objects)) { std::erase(objects_, nullptr); }

std::shared_ptr<NSArray> NSArray::array() { return alloc<NSArray>(); }

std::shared_ptr<NSArray> NSArray::arrayWithObject(const id& object) {
  return alloc<NSArray>(std::vector<id>{object});
}

std::shared_ptr<NSArray> NSArray::arrayWithObjects(std::initializer_list<id> objects) {
  return alloc<NSArray>(std::vector<id>(objects));
}

std::shared_ptr<NSArray> NSArray::arrayWithArray(const std::shared_ptr<NSArray>& other) {
  // Copies the vector, not the objects: both arrays then refer to the same elements. A nil source
  // gives an empty array.
  return alloc<NSArray>(other ? other->objects_ : std::vector<id>());
}

id NSArray::objectAtIndex(NSUInteger index) const {
  // The last valid index is printed signed, so an empty array reports [0 .. -1] instead of a huge
  // unsigned number.
  if (index >= objects_.size())
    NSException::raise(NSRangeException, "-[%s objectAtIndex:]: index %lu beyond bounds [0 .. %ld]",
                       className(), index, static_cast<long>(objects_.size()) - 1);
  return objects_[index];
}

BOOL NSArray::containsObject(const NSObject* object) const { return indexOfObject(object) != NSNotFound; }

// Returns the first match in order, as decided by the stored element's isEqual.
NSUInteger NSArray::indexOfObject(const NSObject* object) const {
  if (!object) return NSNotFound;
  for (size_t i = 0; i < objects_.size(); ++i)
    if (objects_[i]->isEqual(object)) return i;
  return NSNotFound;
}

bool NSArray::isEqual(const NSObject* other) const {
  auto* a = dynamic_cast<const NSArray*>(other);
  // The cast also rejects a null argument. Sizes must match before the loop, which uses one index
  // for both vectors.
  if (!a || a->objects_.size() != objects_.size()) return false;
  for (size_t i = 0; i < objects_.size(); ++i)
    if (!objects_[i]->isEqual(a->objects_[i].get())) return false;
  return true;
}

std::string NSArray::description() const {
  std::string out = "(";
  for (size_t i = 0; i < objects_.size(); ++i) out += (i ? ", " : "") + objects_[i]->description();
  return out + ")";
}

std::shared_ptr<NSMutableArray> NSMutableArray::array() { return alloc<NSMutableArray>(); }

std::shared_ptr<NSMutableArray> NSMutableArray::arrayWithCapacity(NSUInteger capacity) {
  auto array = alloc<NSMutableArray>();
  // The capacity is only a hint, so at most 1,048,576 slots are reserved up front; the array can
  // still grow past that.
  array->objects_.reserve(std::min<NSUInteger>(capacity, 1u << 20));
  return array;
}

std::shared_ptr<NSMutableArray> NSMutableArray::arrayWithArray(const std::shared_ptr<NSArray>& other) {
  return alloc<NSMutableArray>(other ? other->objects() : std::vector<id>());
}

void NSMutableArray::addObject(const id& object) {
  if (!object)
    NSException::raise(NSInvalidArgumentException, "-[NSMutableArray addObject:]: object cannot be nil");
  objects_.push_back(object);
}

void NSMutableArray::insertObject(const id& object, NSUInteger index) {
  if (!object)
    NSException::raise(NSInvalidArgumentException,
                       "-[NSMutableArray insertObject:atIndex:]: object cannot be nil");
  // An index equal to the size is accepted and appends; replacing and removing refuse it, since no
  // element is there.
  if (index > objects_.size())
    NSException::raise(NSRangeException, "-[NSMutableArray insertObject:atIndex:]: index %lu beyond bounds",
                       index);
  objects_.insert(objects_.begin() + static_cast<long>(index), object);
}

void NSMutableArray::replaceObjectAtIndex(NSUInteger index, const id& object) {
  if (!object)
    NSException::raise(NSInvalidArgumentException,
                       "-[NSMutableArray replaceObjectAtIndex:withObject:]: object cannot be nil");
  if (index >= objects_.size())
    NSException::raise(NSRangeException,
                       "-[NSMutableArray replaceObjectAtIndex:withObject:]: index %lu beyond bounds", index);
  objects_[index] = object;
}

void NSMutableArray::removeObjectAtIndex(NSUInteger index) {
  if (index >= objects_.size())
    NSException::raise(NSRangeException, "-[NSMutableArray removeObjectAtIndex:]: index %lu beyond bounds",
                       index);
  objects_.erase(objects_.begin() + static_cast<long>(index));
}

void NSMutableArray::removeObject(const NSObject* object) {
  if (!object) return;
  // Removes every equal element, not just the first: taking a from (a, b, a) leaves (b).
  std::erase_if(objects_, [&](const id& o) { return o->isEqual(object); });
}

void NSMutableArray::removeLastObject() {
  // An empty array is left alone here, whereas removeObjectAtIndex raises.
  if (!objects_.empty()) objects_.pop_back();
}
