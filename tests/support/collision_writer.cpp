/*
 * Builds big-endian collision-file bytes for tests from face lists and node streams. CollisionFace
 * and CollisionCube make faces with unit normals, and BuildCollisionTree turns a mesh into a
 * pre-order node stream by recursive midpoint splits. CollisionWriter collects blocks and extra
 * records and lays them out behind a header in Build. WriteBlock, WriteFace and WriteNode are
 * shared by Build, BlockOffsets and BlockBytes, so offsets and single-block bytes match what Build
 * writes.
 */
#include "tests/support/collision_writer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "gfx/collision.h"
#include "gfx/collision_file.h"

namespace Support {

namespace {

void write_vector(ByteBuilder& out, const Math::Vector& v) { out.F32(v.x).F32(v.y).F32(v.z).F32(v.w); }

Gfx::Bbox bounds_of(const std::vector<Gfx::ColFace>& faces) {
  Gfx::Bbox box = Gfx::Bbox::Empty();
  for (const Gfx::ColFace& face : faces) {
    for (const Math::Vector& v : face.vertex) box.Enclose(v);
  }
  return box;
}

struct Range {
  float low;
  float high;
};

Range extent(const Gfx::ColFace& face, int axis) {
  Range r{face.vertex[0][axis], face.vertex[0][axis]};
  for (const Math::Vector& v : face.vertex) {
    r.low = std::min(r.low, v[axis]);
    r.high = std::max(r.high, v[axis]);
  }
  return r;
}

void build_node(const std::vector<Gfx::ColFace>& faces, const std::vector<uint16_t>& subset, int leaf_size,
                int depth, std::vector<CollisionNode>& out) {
  Gfx::Bbox box = Gfx::Bbox::Empty();
  for (uint16_t i : subset) {
    for (const Math::Vector& v : faces[i].vertex) box.Enclose(v);
  }
  // Splits on the longest side of the subset's bounds, at its midpoint: bounds x 0 to 4, y 0 to 2
  // and z 0 to 1 pick x and split at 2.
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (box.max[a] - box.min[a] > box.max[axis] - box.min[axis]) axis = a;
  }
  const float split = (box.min[axis] + box.max[axis]) * 0.5f;

  std::vector<uint16_t> above, below, across;
  for (uint16_t i : subset) {
    const Range r = extent(faces[i], axis);
    // A face can go into several lists: one spanning x 1 to 3 against a split at 2 is above, below
    // and across. A flat face lying on the split (low = high = 2) goes to neither child, only to
    // across.
    if (r.high > split) above.push_back(i);
    if (r.low < split) below.push_back(i);
    if (r.low <= split && r.high >= split) across.push_back(i);
  }
  // When every face reaches both sides, both children would get the whole subset, so the node
  // becomes a leaf instead of recursing until depth runs out.
  const bool splits = above.size() < subset.size() || below.size() < subset.size();
  if (static_cast<int>(subset.size()) <= leaf_size || depth <= 0 || !splits) {
    out.push_back(CollisionLeaf(subset));
    return;
  }
  // The split node is pushed before its above subtree, which comes before the below subtree; the
  // child flags come from which lists are non-empty.
  out.push_back(CollisionSplit(axis, split, !above.empty(), !below.empty(), across));
  if (!above.empty()) build_node(faces, above, leaf_size, depth - 1, out);
  if (!below.empty()) build_node(faces, below, leaf_size, depth - 1, out);
}

}  // namespace

Gfx::ColFace CollisionFace(const Math::Vector& a, const Math::Vector& b, const Math::Vector& c, int16_t flags,
                           uint16_t user) {
  // The normal is (b - a) x (c - a), computed in double and normalized, so a (0,0,0), b (1,0,0), c
  // (0,1,0) give (0,0,1). Collinear corners give length 0 and a zero normal.
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double& component : n) component = length > 0.0 ? component / length : 0.0;
  return Gfx::ColFace{{Math::Vector(a.x, a.y, a.z, 1.0f), Math::Vector(b.x, b.y, b.z, 1.0f),
                       Math::Vector(c.x, c.y, c.z, 1.0f)},
                      Math::Vector3(float(n[0]), float(n[1]), float(n[2])),
                      flags,
                      user};
}

std::vector<Gfx::ColFace> CollisionCube(float h) {
  static constexpr float kSquare[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  static constexpr int kHalves[2][3] = {{0, 1, 2}, {0, 2, 3}};
  std::vector<Gfx::ColFace> faces;
  for (int axis = 0; axis < 3; ++axis) {
    for (float side : {-h, h}) {
      Math::Vector corner[4];
      for (int k = 0; k < 4; ++k) {
        corner[k] = Math::Vector(0.0f, 0.0f, 0.0f, 1.0f);
        corner[k][axis] = side;
        corner[k][(axis + 1) % 3] = kSquare[k][0] * h;
        corner[k][(axis + 2) % 3] = kSquare[k][1] * h;
      }
      for (const auto& half : kHalves) {
        Gfx::ColFace face = CollisionFace(corner[half[0]], corner[half[1]], corner[half[2]]);
        // Reverses any triangle whose normal points toward the centre. For axis 0, side h, corners
        // 0 to 2 are (h,-h,-h), (h,h,-h), (h,h,h), which give normal (1,0,0). Its dot with corner
        // 0 is h, so the triangle stays; on side -h the same normal gives -h and the corners are
        // swapped.
        if (Math::DotProduct(Math::Vector(face.normal.x, face.normal.y, face.normal.z, 0.0f), corner[0]) <
            0.0f)
          face = CollisionFace(corner[half[0]], corner[half[2]], corner[half[1]]);
        faces.push_back(face);
      }
    }
  }
  return faces;
}

CollisionNode CollisionLeaf(std::vector<uint16_t> faces) {
  CollisionNode node;
  node.faces = std::move(faces);
  return node;
}

CollisionNode CollisionSplit(int axis, float split, bool left, bool right, std::vector<uint16_t> faces) {
  // Axis 0 sets 4, axis 1 sets 8 and axis 2 sets nothing; the left child sets 1 and the right sets
  // 2, so axis 1 with both children gives 11. Only the given axis's split component is non-zero.
  static constexpr uint8_t kAxisFlags[3] = {4, 8, 0};
  CollisionNode node;
  node.flags = static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0) | kAxisFlags[axis]);
  node.split[axis] = split;
  node.faces = std::move(faces);
  return node;
}

std::vector<CollisionNode> BuildCollisionTree(const std::vector<Gfx::ColFace>& faces, int leaf_size,
                                              int max_depth) {
  std::vector<uint16_t> all(faces.size());
  std::iota(all.begin(), all.end(), uint16_t{0});
  std::vector<CollisionNode> nodes;
  build_node(faces, all, leaf_size, max_depth, nodes);
  return nodes;
}

CollisionWriter& CollisionWriter::Block(CollisionBlock block) {
  blocks_.push_back(std::move(block));
  return *this;
}

CollisionWriter& CollisionWriter::Extra(checksum32 name, uint8_t fill) {
  extras_.emplace_back(name, fill);
  return *this;
}

CollisionWriter& CollisionWriter::NoObjectFlag(uint32_t count) {
  no_flag_count_ = count;
  return *this;
}

void CollisionWriter::WriteFace(ByteBuilder& out, const Gfx::ColFace& face) {
  for (const Math::Vector& v : face.vertex) write_vector(out, v);
  out.F32(face.normal.x).F32(face.normal.y).F32(face.normal.z).S16(face.flags).U16(face.user);
}

void CollisionWriter::WriteNode(ByteBuilder& out, const CollisionNode& node) {
  // Each node record is a 32-byte head (16 pointer bytes, three split floats, count, flags, a zero
  // byte) followed by its face indices.
  out.Pad(16);  // child, work-link and index-list pointers
  out.F32(node.split[0]).F32(node.split[1]).F32(node.split[2]);
  out.U16(static_cast<uint16_t>(node.faces.size())).U8(node.flags).U8(0);
  for (uint16_t face : node.faces) out.U16(face);
  // An odd count gets a zero index so the record ends on a 4-byte boundary: 3 faces take 6 bytes
  // plus 2.
  if (node.faces.size() % 2 != 0) out.U16(0);
}

void CollisionWriter::WriteBlock(ByteBuilder& out, const CollisionBlock& block) {
  const Gfx::Bbox box = block.box.value_or(bounds_of(block.faces));
  // The block head takes 80 bytes: four words, bounds min and max, the stored sphere, the face
  // count and three zero words. Faces follow at 64 bytes each, then the nodes.
  out.U32(0).U32(block.name).U32(block.type).U32(0);
  write_vector(out, box.min);
  write_vector(out, box.max);
  write_vector(out, block.stored_sphere);
  out.U32(static_cast<uint32_t>(block.faces.size())).U32(0).U32(0).U32(0);
  for (const Gfx::ColFace& face : block.faces) WriteFace(out, face);
  for (const CollisionNode& node : block.nodes) WriteNode(out, node);
  for (int i = 0; i < block.fill_words; ++i) out.U32(0xEDEDEDED);
}

std::vector<uint8_t> CollisionWriter::BlockBytes(const CollisionBlock& block) {
  ByteBuilder out(Bytes::Order::Big);
  WriteBlock(out, block);
  return out.Take();
}

std::vector<uint8_t> CollisionWriter::Build() const {
  ByteBuilder out(Bytes::Order::Big);
  // The header holds an object-block flag (1 with blocks, 0 without or when forced), the block
  // count and 8 zero bytes.
  if (no_flag_count_.has_value()) {
    out.U32(0).U32(*no_flag_count_);
  } else {
    out.U32(blocks_.empty() ? 0 : 1).U32(static_cast<uint32_t>(blocks_.size()));
  }
  out.Pad(8);
  for (const CollisionBlock& block : blocks_) WriteBlock(out, block);
  // Extras follow the blocks: a count word and 12 zero bytes, then each record, which is all
  // `fill` except the name word at kExtraNameOffset.
  out.U32(static_cast<uint32_t>(extras_.size())).Pad(12);
  for (const auto& [name, fill] : extras_) {
    out.Pad(Gfx::CollisionFile::kExtraNameOffset, fill).U32(name);
    out.Pad(Gfx::CollisionFile::kExtraRecordSize - Gfx::CollisionFile::kExtraNameOffset - 4, fill);
  }
  return out.Take();
}

std::vector<size_t> CollisionWriter::BlockOffsets() const {
  std::vector<size_t> offsets;
  ByteBuilder out(Bytes::Order::Big);
  // Writes the same blocks after a header-sized gap, so each recorded size is the offset where
  // Build places that block.
  out.Pad(Gfx::CollisionFile::kHeaderSize);
  for (const CollisionBlock& block : blocks_) {
    offsets.push_back(out.Size());
    WriteBlock(out, block);
  }
  return offsets;
}

LoadedColObject LoadCollisionBlock(const CollisionBlock& block) {
  // The bytes are moved into the result before the reader sees them. Moving the vector on return
  // keeps its buffer where the reader saw it; `next` is discarded.
  LoadedColObject loaded{CollisionWriter::BlockBytes(block), nullptr};
  const uint8_t* begin = loaded.bytes.data();
  const uint8_t* next = nullptr;
  loaded.object.reset(Gfx::CollisionFile::CreateObject(begin, begin + loaded.bytes.size(), next));
  return loaded;
}

}  // namespace Support
