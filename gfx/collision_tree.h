#pragma once
// Collision geometry organised as a binary space partition tree over the face list, so that
// a query tests only the faces near it.
//
// A tree block is a face-list block (gfx/collision.h) followed by the node stream and then
// any number of fill words 0xEDEDEDED. The stream is in pre-order: a node record, then its
// whole left subtree (if any), then its whole right subtree (if any). A node record (all
// big-endian):
//   0   16 bytes not read (child, work-link and index-list pointers on the console)
//   16  f32 x 3  split point; only the component on the split axis is used
//   28  u16  face index count
//   30  u8   flags: 1 has a left child, 2 has a right child, 4 splits on x, 8 on y (4 wins),
//            neither splits on z
//   31  u8   not read
//   32  u16 face indices into the block's faces, padded with 2 bytes to a multiple of 4
// The left subtree holds the side above the split value, the right the side below; a node
// without children is a leaf. A face may be listed in several nodes.
//
// The tree keeps one native node per record beside the bytes. The walks gather candidate
// faces into one set of scratch buffers shared by every tree query, so tree queries must
// never overlap (they are made from the logic thread only).

#include <cstddef>
#include <cstdint>

#include "gfx/collision.h"

namespace Gfx {

// A tree object holds at most this many faces; a tree block with more is refused.
inline constexpr int kMaxCollidableFaces = 5000;

// The candidates of the last tree walk, in walk order, each face once.
extern uint16_t s_collidable_faces[kMaxCollidableFaces];
extern uint16_t s_num_collidable_faces;

// The first position at or after p whose 32-bit word is not a fill word; a word cut short
// by `end` is not a fill word.
const uint8_t* realign_pointer(const uint8_t* p, const uint8_t* end);

class BspNode {
 public:
  static constexpr size_t kRecordSize = 32;
  enum Flags : uint8_t { kHasLeft = 1, kHasRight = 2, kSplitX = 4, kSplitY = 8 };

  // Decodes the record at `record` and its index list; answers the position after the
  // list (padded), or null when they do not fit before `end`. The children are linked by
  // the tree.
  const uint8_t* Pip(const uint8_t* record, const uint8_t* end);

  bool IsLeaf() const { return (flags_ & (kHasLeft | kHasRight)) == 0; }
  // 0, 1 or 2 for x, y or z.
  int GetAxis() const { return axis_; }
  float GetSplit() const { return split_; }
  int GetNumFaces() const { return num_indices_; }
  int GetFaceIndex(int i) const;
  const BspNode* GetLeft() const { return left_; }
  const BspNode* GetRight() const { return right_; }

 private:
  friend class ColObjectBspTree;

  BspNode* left_ = nullptr;
  BspNode* right_ = nullptr;
  BspNode* work_link_ = nullptr;  // the walk's stack runs through these
  const uint8_t* indices_ = nullptr;
  float split_ = 0.0f;
  uint16_t num_indices_ = 0;
  uint8_t flags_ = 0;
  int8_t axis_ = 2;
};

class ColObjectBspTree : public ColObjectFaceList {
 public:
  ColObjectBspTree() = default;
  ~ColObjectBspTree() override;

  // Also refuses a tree of more than kMaxCollidableFaces faces, a node stream cut short and
  // a face index beyond the faces. Answers the position after the fill words.
  const uint8_t* Pip(const uint8_t* block, const uint8_t* end) override;

  int LineIntersects(const Line& line, float& distance, Math::Vector& point, ColFace& face,
                     bool stop_at_first_hit, short mask) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector& point, float& distance, ColFace& face,
                       short mask) override;
  int SphereIntersects(const Sphere& sphere, Math::Vector* points, float* distances, ColFace* faces,
                       int& count, float* facings, short mask) override;
  int CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance, ColFace& face,
                               short mask, const Math::Vector* unit_axis, const float* length_squared,
                               bool caps) override;

  // Clear the scratch and walk the whole tree, gathering the faces near the segment, the
  // sphere or the capsule (its segment widened by its radius) into s_collidable_faces; the
  // number gathered.
  int GatherLineCandidates(const Line& line);
  int GatherSphereCandidates(const Sphere& sphere);
  int GatherCapsuleCandidates(const Capsule& capsule);

  const BspNode* GetRoot() const { return root_; }
  int GetNumNodes() const { return static_cast<int>(num_nodes_); }

 private:
  // Reads the node stream in pre-order without recursion; the position after it, or null.
  // With `nodes` null it only checks the stream and counts its nodes; otherwise it decodes
  // up to `capacity` of them into `nodes` and links the children.
  static const uint8_t* read_nodes(const uint8_t* stream, const uint8_t* end, int num_faces, BspNode* nodes,
                                   size_t capacity, size_t& count);

  // The walks from `node`: they append to the scratch, which the caller has cleared.
  static void line_intersect_node_recursive(const Line& line, BspNode* node);
  static void sphere_intersect_node_recursive(const Sphere& sphere, BspNode* node);
  static void capsule_intersect_node_recursive(const Capsule& capsule, BspNode* node);
  template <class Classify>
  static void walk(BspNode* start, Classify&& classify);

  FaceOrder gathered_faces() const;

  BspNode* nodes_ = nullptr;
  size_t num_nodes_ = 0;
  BspNode* root_ = nullptr;
};

}  // namespace Gfx
