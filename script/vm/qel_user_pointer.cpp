#include "script/vm/qel_user_pointer.h"

#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace Qelvm::UserPointers {

namespace {

using Key = std::pair<void*, int16_t>;

struct Entry {
  Qel::UserPointer pointer;
  bool retired = false;
};

// Built on first use, never before main. Entries live for the process: a script may keep
// a copy of a cell anywhere, and one entry per distinct pair bounds the growth. A retired
// entry keeps its slot, so its id is never handed out again.
struct Registry {
  std::vector<Entry> entries;
  std::map<Key, uint32_t> ids;
};

Registry& s_registry() {
  static Registry registry;
  return registry;
}

void retire(Registry& registry, std::map<Key, uint32_t>::iterator first, std::map<Key, uint32_t>::iterator last) {
  for (auto found = first; found != last; ++found) registry.entries[found->second - 1].retired = true;
  registry.ids.erase(first, last);
}

}  // namespace

uint32_t Register(const Qel::UserPointer& pointer) {
  Registry& registry = s_registry();
  const Key key = std::make_pair(pointer.pointer, pointer.type);
  const auto found = registry.ids.find(key);
  if (found != registry.ids.end()) return found->second;
  registry.entries.push_back({pointer, false});
  const auto id = static_cast<uint32_t>(registry.entries.size());
  registry.ids.emplace(key, id);
  return id;
}

bool Lookup(uint32_t id, Qel::UserPointer& pointer) {
  const Registry& registry = s_registry();
  if (id == 0 || id > registry.entries.size()) return false;
  const Entry& entry = registry.entries[id - 1];
  if (entry.retired) return false;
  pointer = entry.pointer;
  return true;
}

void Retire(const void* pointer) { RetireRange(pointer, pointer); }

void RetireRange(const void* first, const void* last) {
  if (first == nullptr) return;  // null pointers name nothing that dies
  Registry& registry = s_registry();
  constexpr int16_t kLowest = std::numeric_limits<int16_t>::min();
  constexpr int16_t kHighest = std::numeric_limits<int16_t>::max();
  retire(registry, registry.ids.lower_bound({const_cast<void*>(first), kLowest}),
         registry.ids.upper_bound({const_cast<void*>(last), kHighest}));
}

}  // namespace Qelvm::UserPointers
