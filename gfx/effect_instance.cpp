/*
 * Builds and tears down one object and one instance around a CPU-written mesh: the mesh is added
 * to a new object and given that object as its own, and the instance draws it.
 */
#include "gfx/effect_instance.h"

#include "gfx/object.h"
#include "gfx/object_instance.h"
#include "gfx/x_mesh.h"

namespace Gfx {

ObjectInstance* NewEffectInstance(WiiMesh* mesh, Instance::PreRenderCallback pre_render, void* data) {
  auto* instance = new ObjectInstance;
  if (instance == nullptr) return nullptr;
  auto* object = new Object;
  if (object == nullptr) {
    delete instance;
    return nullptr;
  }
  object->AddMesh(mesh);
  mesh->SetObject(object);
  instance->SetObject(object);
  instance->SetPreRenderCallback(pre_render, data);
  return instance;
}

void DeleteEffectInstance(ObjectInstance*& instance) {
  if (instance == nullptr) return;
  // The object goes before the instance that refers to it; the mesh stays with its owner.
  delete instance->GetObject();
  delete instance;
  instance = nullptr;
}

}  // namespace Gfx
