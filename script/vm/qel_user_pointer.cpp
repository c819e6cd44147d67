#include "script/vm/qel_user_pointer.h"

#include <map>
#include <utility>
#include <vector>

namespace Qelvm::UserPointers {

namespace {

// Built on first use, never before main. Entries live for the process: a script may keep
// a copy of a cell anywhere, and one entry per distinct pair bounds the growth.
struct Registry {
  std::vector<Qel::UserPointer> pairs;
  std::map<std::pair<void*, int16_t>, uint32_t> ids;
};

Registry& s_registry() {
  static Registry registry;
  return registry;
}

}  // namespace

uint32_t Register(const Qel::UserPointer& pointer) {
  Registry& registry = s_registry();
  const auto key = std::make_pair(pointer.pointer, pointer.type);
  const auto found = registry.ids.find(key);
  if (found != registry.ids.end()) return found->second;
  registry.pairs.push_back(pointer);
  const auto id = static_cast<uint32_t>(registry.pairs.size());
  registry.ids.emplace(key, id);
  return id;
}

bool Lookup(uint32_t id, Qel::UserPointer& pointer) {
  const Registry& registry = s_registry();
  if (id == 0 || id > registry.pairs.size()) return false;
  pointer = registry.pairs[id - 1];
  return true;
}

}  // namespace Qelvm::UserPointers
