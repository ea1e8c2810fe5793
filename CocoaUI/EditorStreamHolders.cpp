#include "EditorStreamHolders.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Per unit, the editors bound to it, oldest first. Main thread only, so no lock.
std::map<AudioUnit, std::vector<KantorixCocoaUIView*>>& holders() {
  static auto* table =
      new std::map<AudioUnit, std::vector<KantorixCocoaUIView*>>();  // lives as long as views may
  return *table;
}

}  // namespace

void EditorStreamTaken(AudioUnit unit, KantorixCocoaUIView* view) {
  auto& views = holders()[unit];
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
  views.push_back(view);
}

KantorixCocoaUIView* EditorStreamReleased(AudioUnit unit, KantorixCocoaUIView* view) {
  auto found = holders().find(unit);
  if (found == holders().end()) return nullptr;
  auto& views = found->second;
  views.erase(std::remove(views.begin(), views.end(), view), views.end());
  if (views.empty()) {
    holders().erase(found);
    return nullptr;
  }
  return views.back();
}
