#pragma once
// Models over a graphics test disc: model files written by the model writer, over a
// material block of the material writer, with collision files of the collision writer;
// built from counted copies of their bytes (at a 32-byte boundary, as the archive manager
// hands a model file out) or loaded through the archive manager from loose files.

#include <cstdint>
#include <vector>

#include "core/mem.h"
#include "gfx/model.h"
#include "tests/support/material_disc.h"
#include "tests/support/material_writer.h"
#include "tools/lib/model_writer.h"

namespace Support {

// A cube of half size h around the origin as an object box.
GfxTool::ModelObjectDesc ModelObject(uint32_t checksum, float half_size = 1.0f);
// A mesh of `vertices` vertices along the x axis and one triangle draw over the first three.
GfxTool::ModelMeshDesc ModelMesh(uint32_t material_checksum, uint32_t flags = 0, int vertices = 3);
// A model file over a material block of the materials.
std::vector<uint8_t> ModelFile(const std::vector<MaterialDesc>& materials,
                               const std::vector<GfxTool::ModelObjectDesc>& objects,
                               GfxTool::ModelLayout* layout = nullptr);

class ModelDiscTest : public MaterialDiscTest {
 protected:
  void TearDown() override;

  // A copy of the bytes at a 32-byte boundary inside a counted range, on which the test
  // holds a reference until DropCounted or the test's end.
  const uint8_t* CountedModel(const std::vector<uint8_t>& bytes);
  void DropCounted() { holds_.clear(); }

  // Builds the model over a counted copy of the file; its materials join `zone`.
  bool Pip(Gfx::Model& model, const std::vector<uint8_t>& file, Gfx::MaterialLib* zone);
  // Where the last copy made lies.
  const uint8_t* LastFile() const { return last_; }
  // Gives the collision file to the model from a counted copy.
  bool ReadCollision(Gfx::Model& model, const std::vector<uint8_t>& file);

  // Writes the files under "loose/" on the disc and opens them as loose files (once per
  // test), each read into a counted block of its own when asked for.
  void AddLooseFiles(const ArchiveFiles& files);

  // Blocks in use in the front heap, where loose files are read.
  static uint32_t FrontHeapBlocks();

 private:
  std::vector<Mem::RangeRef> holds_;
  const uint8_t* last_ = nullptr;
  bool loose_added_ = false;
};

}  // namespace Support
