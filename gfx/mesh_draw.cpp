#include "gfx/mesh_draw.h"

#include "core/mem.h"

namespace Gfx {

MeshDrawPool::MeshDrawPool(int count)
    : first_(Mem::NewArray<MeshDraw>(count > 0 ? static_cast<size_t>(count) : 0)),
      next_(first_),
      last_(first_ == nullptr ? first_ : first_ + count) {}

MeshDrawPool::~MeshDrawPool() { Mem::DeleteArray(first_); }

MeshDraw* MeshDrawPool::Take() { return next_ == last_ ? nullptr : next_++; }

}  // namespace Gfx
