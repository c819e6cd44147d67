/*
 * Reads a mesh's fixed fields from its big-endian record and resolves its material through the 3D
 * manager. Material queries are answered with defaults when no material was found. The record
 * pointer and a range reference on its memory are both taken in the constructor.
 */
#include "gfx/mesh.h"

#include "core/bytes.h"
#include "gfx/gfx3d.h"

namespace Gfx {

Mesh::Mesh() = default;

// The counts are read unsigned and then cast, so a stored value above 0x7FFFFFFF comes out
// negative.
Mesh::Mesh(const uint8_t* record)
    : record_(record),
      record_reference_(record),
      material_checksum_(Bytes::LoadBE32(record + 16)),
      flags_(Bytes::LoadBE32(record + 68)),
      primitive_count_(static_cast<int32_t>(Bytes::LoadBE32(record + 72))),
      vertex_count_(static_cast<int32_t>(Bytes::LoadBE32(record + 76))),
      skinning_(static_cast<int16_t>(Bytes::LoadBE16(record + 96))),
      num_uv_sets_(record[98]) {}

Mesh::~Mesh() {
  object_ = nullptr;
  material_ = nullptr;
  link_.Remove();
}

const uint8_t* Mesh::Pip(const uint8_t* p, const uint8_t*) {
  Material* found = nullptr;
  if (g_Manager3D != nullptr) {
    // Flag 0x020 picks the name-checksum lookup, otherwise the id lookup. With no 3D manager the
    // material is cleared.
    found = (flags_ & kFlagMaterialByName) != 0 ? g_Manager3D->GetMaterialByNameChecksum(material_checksum_)
                                                : g_Manager3D->GetMaterial(material_checksum_);
  }
  material_ = found;
  return p;
}

uint16_t Mesh::GetMaterialID() const {
  return HasMaterial() ? material_->GetId() : Mem::IDPool<unsigned short>::kNone;
}

bool Mesh::UsesAlpha() const { return HasMaterial() && material_->UsesAlpha(); }

int Mesh::GetNumLights() const { return HasMaterial() ? material_->GetNumLights() : 0; }

int8_t Mesh::GetZPush() const { return HasMaterial() ? material_->GetZPush() : 0; }

void Mesh::SetBBox(const Bbox& box) {
  box_ = box;
  sphere_.BoundBox(box);
}

bool Mesh::HasSecondColor(const Material* material) {
  if (material == nullptr) return false;
  const uint32_t flags = material->GetFlags();
  // Flags holding the intensity-map bit but not the specular bit give true; setting the specular
  // bit as well gives false.
  return (flags & Material::kFlagIntensityMap) != 0 && (flags & Material::kFlagSpecular) == 0;
}

}  // namespace Gfx
