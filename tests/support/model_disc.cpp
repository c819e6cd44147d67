/*
 * Builds small model files and feeds them to Gfx::Model from aligned, range-counted copies, and
 * can also serve files to the archive manager as loose files on the disc. ModelObject and
 * ModelMesh fill in the least a description needs, and ModelFile puts a material block in front of
 * the objects. CountedModel places bytes at the model file alignment inside a counted block that
 * holds_ keeps referenced. Pip and ReadCollision both go through CountedModel, so LastFile points
 * at the copy the model was given last.
 */
#include "tests/support/model_disc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/mem.h"
#include "core/wad_manager.h"

namespace Support {

GfxTool::ModelObjectDesc ModelObject(uint32_t checksum, float half_size) {
  GfxTool::ModelObjectDesc object;
  object.checksum = checksum;
  object.box_min = {-half_size, -half_size, -half_size, 1.0f};
  object.box_max = {half_size, half_size, half_size, 1.0f};
  return object;
}

GfxTool::ModelMeshDesc ModelMesh(uint32_t material_checksum, uint32_t flags, int vertices) {
  GfxTool::ModelMeshDesc mesh;
  mesh.material_checksum = material_checksum;
  mesh.flags = flags;
  for (int i = 0; i < vertices; ++i) mesh.positions.push_back({static_cast<float>(i), 0.0f, 0.0f});
  GfxTool::ModelDraw draw;
  // A draw uses at most the first three vertices, so a mesh of 2 vertices gives a draw over
  // indices 0 and 1.
  for (int i = 0; i < std::min(vertices, 3); ++i) draw.vertices.push_back(static_cast<uint16_t>(i));
  mesh.draws.push_back(draw);
  return mesh;
}

std::vector<uint8_t> ModelFile(const std::vector<MaterialDesc>& materials,
                               const std::vector<GfxTool::ModelObjectDesc>& objects, GfxTool::ModelLayout* layout) {
  GfxTool::ModelDesc model;
  model.material_block = WriteMaterialBlock(materials);
  model.objects = objects;
  return GfxTool::WriteModel(model, layout);
}

void ModelDiscTest::TearDown() {
  holds_.clear();
  MaterialDiscTest::TearDown();
}

const uint8_t* ModelDiscTest::CountedModel(const std::vector<uint8_t>& bytes) {
  constexpr size_t kAlignment = Gfx::Model::kFileAlignment;
  // One extra alignment unit guarantees room for all the bytes after the start is rounded up.
  const size_t size = bytes.size() + kAlignment;
  auto* block = static_cast<uint8_t*>(Mem::Alloc(size));
  EXPECT_NE(block, nullptr);
  if (block == nullptr) return nullptr;
  // Rounds up to the next multiple of the alignment. With alignment 32 and the block 4 past a
  // boundary, start moves (32 - 4) % 32 = 28 bytes; for an aligned block the outer modulo gives 0.
  uint8_t* start = block + (kAlignment - reinterpret_cast<uintptr_t>(block) % kAlignment) % kAlignment;
  std::copy(bytes.begin(), bytes.end(), start);
  // The whole allocation is the counted range, not just the copy, so any address inside the file
  // finds it.
  EXPECT_TRUE(Mem::g_Manager->AddBlackoutRange(block, static_cast<uint32_t>(size), true));
  holds_.emplace_back(block);
  last_ = start;
  return start;
}

bool ModelDiscTest::Pip(Gfx::Model& model, const std::vector<uint8_t>& file, Gfx::MaterialLib* zone) {
  const uint8_t* data = CountedModel(file);
  // The end is start plus the file's own size, without the alignment padding.
  return model.Pip(data, data + file.size(), Textures(), zone);
}

bool ModelDiscTest::ReadCollision(Gfx::Model& model, const std::vector<uint8_t>& file) {
  return model.ReadCollision(CountedModel(file), file.size());
}

void ModelDiscTest::AddLooseFiles(const ArchiveFiles& files) {
  for (const auto& [name, bytes] : files) Disc().Write("loose/" + name, bytes);
  // Files are written on every call, but the loose folder is registered with the archive manager
  // only once per fixture.
  if (loose_added_) return;
  loose_added_ = true;
  ASSERT_NE(Wad::g_Manager->AddFiles("loose/", Mem::heap_main_front, Mem::heap_main_front), nullptr);
}

uint32_t ModelDiscTest::FrontHeapBlocks() {
  return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks();
}

}  // namespace Support
