#pragma once
// Writes collision files (big-endian) for the tests: face-list and tree blocks, fill words
// and extra records, with a simple tree builder for whole meshes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "gfx/collision.h"
#include "gfx/shapes.h"
#include "tests/support/byte_builder.h"

namespace Support {

// A face over the three corners, facing the side from which they run anticlockwise.
Gfx::ColFace CollisionFace(const Math::Vector& a, const Math::Vector& b, const Math::Vector& c,
                           int16_t flags = 0, uint16_t user = 0);

// The twelve faces of the cube [-h, h]^3, facing outwards.
std::vector<Gfx::ColFace> CollisionCube(float half_size);

// One node record, written as given: the flags say which children follow in the stream.
struct CollisionNode {
  uint8_t flags = 0;
  float split[3] = {0.0f, 0.0f, 0.0f};
  std::vector<uint16_t> faces;
};

CollisionNode CollisionLeaf(std::vector<uint16_t> faces);
// A node splitting on axis 0, 1 or 2 at the value, with the children it says.
CollisionNode CollisionSplit(int axis, float split, bool left, bool right, std::vector<uint16_t> faces = {});

// A tree over every face, as a node stream in pre-order. Each node splits its faces'
// bounds in half on their longest axis: faces reaching above the split go left, those
// reaching below go right (so faces across the split go both ways) and are also listed in
// the node itself. Nodes of at most leaf_size faces, or at max_depth, are leaves.
std::vector<CollisionNode> BuildCollisionTree(const std::vector<Gfx::ColFace>& faces, int leaf_size = 4,
                                              int max_depth = 16);

struct CollisionBlock {
  checksum32 name = 0;
  uint32_t type = 1;
  std::vector<Gfx::ColFace> faces;
  std::optional<Gfx::Bbox> box;  // the faces' bounds when not given
  Math::Vector stored_sphere{0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<CollisionNode> nodes;  // type 2: the node stream
  int fill_words = 0;
};

class CollisionWriter {
 public:
  CollisionWriter& Block(CollisionBlock block);
  // An extra record of 112 bytes: the name checksum at byte 80, every other byte `fill`.
  CollisionWriter& Extra(checksum32 name, uint8_t fill = 0);
  // Writes the object-block flag as 0 (and the count as given) even with blocks.
  CollisionWriter& NoObjectFlag(uint32_t count = 0);

  std::vector<uint8_t> Build() const;
  // The offset of each block in what Build writes.
  std::vector<size_t> BlockOffsets() const;

  static void WriteFace(ByteBuilder& out, const Gfx::ColFace& face);
  static void WriteNode(ByteBuilder& out, const CollisionNode& node);
  static void WriteBlock(ByteBuilder& out, const CollisionBlock& block);
  static std::vector<uint8_t> BlockBytes(const CollisionBlock& block);

 private:
  std::vector<CollisionBlock> blocks_;
  std::vector<std::pair<checksum32, uint8_t>> extras_;
  std::optional<uint32_t> no_flag_count_;
};

// A block's bytes and the object read from them (null when the block is refused). The
// bytes are declared first, so they outlive the object.
struct LoadedColObject {
  std::vector<uint8_t> bytes;
  std::unique_ptr<Gfx::ColObject> object;
};
LoadedColObject LoadCollisionBlock(const CollisionBlock& block);

}  // namespace Support
