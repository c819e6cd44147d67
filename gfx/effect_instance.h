#pragma once
// The instance through which an effect (particles, strips, dynamic meshes) draws its one
// CPU-written mesh.

#include "gfx/instance.h"

namespace Gfx {

class ObjectInstance;
class WiiMesh;

// A new object holding `mesh` and an instance of it that calls `pre_render` with `data`
// before each draw; null when either cannot be had. The mesh stays with its owner.
ObjectInstance* NewEffectInstance(WiiMesh* mesh, Instance::PreRenderCallback pre_render, void* data);
// Deletes the instance and its object (not the mesh) and leaves `instance` null.
void DeleteEffectInstance(ObjectInstance*& instance);

}  // namespace Gfx
