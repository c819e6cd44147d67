#include "obj/collision_manager.h"

#include <cstring>

#include "obj/simple_collision_manager.h"

namespace Collision {

Manager* g_Manager = nullptr;
int s_last_collision_count = 0;

bool Manager::Setup() {
  if (g_Manager == nullptr) g_Manager = new SimpleManager;
  return true;
}

bool Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
  return true;
}

void clear(CollisionData* first) {
  const int count = s_last_collision_count < Manager::kMaxCollisions ? s_last_collision_count : Manager::kMaxCollisions;
  if (count > 0) std::memset(first, 0, sizeof(CollisionData) * static_cast<size_t>(count));
}

// Insertion: each entry moves to the front past every entry of smaller depth, so equal
// depths keep their order.
CollisionData** SortCollisions(CollisionData** order, CollisionData* first, int count) {
  for (int i = 0; i < count; ++i) order[i] = &first[i];
  for (int i = 1; i < count; ++i) {
    CollisionData* moving = order[i];
    int j = i;
    for (; j > 0 && order[j - 1]->depth < moving->depth; --j) order[j] = order[j - 1];
    order[j] = moving;
  }
  return order;
}

}  // namespace Collision
