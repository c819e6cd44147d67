/*
 * Builds a material library from one block. Load fetches the file and hands its bytes to Pip. Pip
 * drops any earlier materials and checks the count against the bytes left. It then fills the
 * reference array one record at a time through pip_material, and releases everything on the first
 * failure. New materials join the target's static or animated list. The lookups search the static
 * list first, and Update advances only the animated one.
 */
#include "gfx/material_lib.h"

#include "core/bytes.h"
#include "core/wad_manager.h"
#include "gfx/gfx3d.h"

namespace Gfx {

MaterialLib::MaterialLib() : Link::KeyedNode<MaterialLib>(this) {}

MaterialLib::~MaterialLib() {
  // The library's own references go before the lists are emptied node by node.
  release_materials();
  // The lists hold no references: what is left in them lives on elsewhere.
  while (!static_materials_.IsEmpty()) static_materials_.GetFirstNode()->Remove();
  while (!animated_materials_.IsEmpty()) animated_materials_.GetFirstNode()->Remove();
}

void MaterialLib::release_materials() {
  // A material whose last reference goes is deleted and leaves its list.
  Mem::DeleteArray(materials_);
  materials_ = nullptr;
  material_count_ = 0;
}

bool MaterialLib::Load(const char* path, TextureLib* textures, MaterialLib* target) {
  // This is set before any check, so IsLoaded reports true even when the load fails.
  loaded_ = true;
  if (Wad::g_Manager == nullptr) return false;
  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  if (!file || file->Data() == nullptr || file->Size() <= 0) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(file->Data());
  // The materials keep the file's memory alive once the record goes.
  return Pip(data, data + file->Size(), textures, target) != nullptr;
}

const uint8_t* MaterialLib::Pip(const uint8_t* block, const uint8_t* end, TextureLib* textures,
                                MaterialLib* target) {
  release_materials();
  // A block shorter than its 16-byte header, or an end before the start, is refused before any
  // field is read.
  if (block == nullptr || block > end || end - block < static_cast<ptrdiff_t>(kBlockHeaderSize)) return nullptr;
  // The header's first word is skipped; the material count is its second big-endian word.
  const uint32_t count = Bytes::LoadBE32(block + 4);
  const uint8_t* p = block + kBlockHeaderSize;
  // Every material takes a whole record at least.
  if (count > static_cast<uint64_t>(end - p) / Material::kRecordSize) return nullptr;
  // An empty block allocates nothing: materials_ stays null, the count stays 0, and Pip returns
  // the position just past the header.
  if (count > 0) {
    materials_ = Mem::NewArray<Spt::Ref<Material>>(count);
    if (materials_ == nullptr) return nullptr;
    material_count_ = count;
  }
  // The loop stops at the first record that fails, and p then stays null.
  for (uint32_t i = 0; i < count && p != nullptr; ++i) p = pip_material(i, p, end, textures, target);
  // A partly read block is not kept: every reference taken so far is released.
  if (p == nullptr) release_materials();
  return p;
}

const uint8_t* MaterialLib::pip_material(uint32_t index, const uint8_t* p, const uint8_t* end,
                                         TextureLib* textures, MaterialLib* target) {
  if (g_Manager3D == nullptr || end - p < static_cast<ptrdiff_t>(Material::kRecordSize)) return nullptr;
  Material* material = g_Manager3D->CreateNewMaterial(const_cast<unsigned char*>(p));
  if (material == nullptr) return nullptr;
  // Material::Pip returns the position past this material's data, which is where the next record
  // starts.
  const uint8_t* next = material->Pip(p, end);
  if (next == nullptr) {
    delete material;
    return nullptr;
  }
  Material* shared = nullptr;
  // A material is shared only when the manager already knows its checksum and also finds a
  // material under its name checksum. When the name lookup fails, the new copy is kept.
  if (g_Manager3D->GetMaterial(material->GetChecksum()) != nullptr) {
    shared = g_Manager3D->GetMaterialByNameChecksum(material->GetNameChecksum());
  }
  if (shared != nullptr) {
    delete material;
    // The shared material is not bound, post-loaded or added to the target again; the slot simply
    // holds a reference to it.
    materials_[index] = shared;
    return next;
  }
  materials_[index] = material;
  material->BindTextures(textures);
  material->PostLoad();
  // Only newly kept materials join the target's lists.
  if (target != nullptr) target->AddMaterial(material);
  return next;
}

Material* MaterialLib::GetMaterial(uint32_t index) const {
  // Any index past the block gives null, including every index of an empty or released library.
  return index < material_count_ ? materials_[index].Get() : nullptr;
}

void MaterialLib::AddMaterial(Material* material) {
  if (material == nullptr) return;
  // Either animation flag is enough; a material with both goes into the animated list once.
  const bool animated = (material->GetAnimFlags() & (Material::kAnimFlipBook | Material::kAnimUV)) != 0;
  (animated ? animated_materials_ : static_materials_).Append(material);
}

// This is a linear search where the first match in list order wins, so a later duplicate checksum
// is never returned.
Material* MaterialLib::find(const Link::List<Material>& list, checksum32 value, bool by_name) {
  for (Material* material : list) {
    if ((by_name ? material->GetNameChecksum() : material->GetChecksum()) == value) return material;
  }
  return nullptr;
}

Material* MaterialLib::GetMaterialByChecksum(checksum32 checksum) const {
  Material* material = find(static_materials_, checksum, false);
  // Static materials are searched first, so a checksum present in both lists gives the static one.
  return material != nullptr ? material : find(animated_materials_, checksum, false);
}

Material* MaterialLib::GetMaterialByNameChecksum(checksum32 name_checksum) const {
  Material* material = find(static_materials_, name_checksum, true);
  return material != nullptr ? material : find(animated_materials_, name_checksum, true);
}

void MaterialLib::SetNameChecksum(const char* name) {
  name_checksum_ = Crc::GenerateCRCFromString(name, 0xFFFFFFFF);
}

void MaterialLib::MarkAllMaterialsDirty() {
  for (Material* material : static_materials_) material->MarkDirty();
  for (Material* material : animated_materials_) material->MarkDirty();
}

void MaterialLib::Update(uint32_t now) {
  // A stored time of 0 means no update yet, so the first call advances by 0. Unsigned subtraction
  // keeps the elapsed time right across a wrap: last 0xFFFFFFF0 and now 0x10 give 32.
  const uint32_t elapsed = last_update_ == 0 ? 0 : now - last_update_;
  last_update_ = now;
  for (Material* material : animated_materials_) {
    // The frame returned by Animate drives both the UV and flip-book updates, and both run before
    // UpdateDirty.
    const uint32_t frame = material->Animate(elapsed);
    if ((material->GetAnimFlags() & Material::kAnimUV) != 0) material->UpdateUVAnimations(frame, elapsed);
    if ((material->GetAnimFlags() & Material::kAnimFlipBook) != 0) material->UpdateTextureAnimations(frame);
    material->UpdateDirty();
  }
}

}  // namespace Gfx
