#pragma once
// The materials of one material-library block: a block stands alone in a material-library
// file ("matlibs/%s/%s.mtl.wii") and opens every model file. Materials are shared: one that
// the current asset zone already holds under the same checksum and name checksum (through
// the 3D manager's two lookups) is taken instead of the new copy.
//
// Block (big-endian): a word not read, the material count N, 8 bytes not read, then N
// material records, each followed by its key tracks (see gfx/material.h).
//
// The library holds one reference per material of its block, in block order. The materials
// it is the target for sit in its two lists, static ones first, then those with a flip-book
// or texture-coordinate animation, which Update advances; the lists hold no references.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/material.h"

namespace Gfx {

class TextureLib;

class MaterialLib : public Link::KeyedNode<MaterialLib>, public Mem::Allocated {
 public:
  static constexpr uint32_t kBlockHeaderSize = 16;

  MaterialLib();
  virtual ~MaterialLib();
  MaterialLib(const MaterialLib&) = delete;
  MaterialLib& operator=(const MaterialLib&) = delete;

  // Reads the material-library file at `path` through the archive manager; false when it is
  // missing, empty or its block cannot be read.
  bool Load(const char* path, TextureLib* textures, MaterialLib* target);
  // Builds the materials of the block at `block`, reading nothing at or past `end`; each new
  // one binds its textures from `textures` and joins `target` (when given). The position
  // past the block, or null when the block does not fit, a record's counts are not usable
  // or memory runs out: then nothing of the block is kept.
  const uint8_t* Pip(const uint8_t* block, const uint8_t* end, TextureLib* textures, MaterialLib* target);

  // Moves the material into the animated list when it animates, else into the static one.
  void AddMaterial(Material* material);
  Material* GetMaterialByChecksum(checksum32 checksum) const;
  Material* GetMaterialByNameChecksum(checksum32 name_checksum) const;
  void SetNameChecksum(const char* name);
  void MarkAllMaterialsDirty();
  // Advances the animated materials to `now` (ms); the first update counts no time.
  void Update(uint32_t now);

  checksum32 GetNameChecksum() const { return name_checksum_; }
  bool IsLoaded() const { return loaded_; }
  uint32_t GetNumMaterials() const { return material_count_; }
  // Material i of the block (the shared one where the block's was not kept).
  Material* GetMaterial(uint32_t index) const;
  const Link::List<Material>& GetStaticMaterials() const { return static_materials_; }
  const Link::List<Material>& GetAnimatedMaterials() const { return animated_materials_; }

 protected:
  // Lets go of the block's materials.
  void release_materials();

 private:
  // Builds one material at `p`: the position past its data, or null.
  const uint8_t* pip_material(uint32_t index, const uint8_t* p, const uint8_t* end, TextureLib* textures,
                              MaterialLib* target);
  static Material* find(const Link::List<Material>& list, checksum32 value, bool by_name);

  Link::List<Material> static_materials_;
  Link::List<Material> animated_materials_;
  checksum32 name_checksum_ = 0;
  uint32_t last_update_ = 0;
  bool loaded_ = false;
  Spt::Ref<Material>* materials_ = nullptr;
  uint32_t material_count_ = 0;
};

}  // namespace Gfx
