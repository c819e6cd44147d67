/*
 * Adds a BSP tree over the face list. After the face records, a block holds node records in
 * pre-order, each with a split plane and a list of face indices. Pip reads the node stream twice,
 * first to check and count it, then to fill an array and link the children, and finally skips
 * padding to the next block. A query walks the tree, keeping a side only when the shape may reach
 * it, and gathers the face indices of each node reached into a program-wide scratch list without
 * duplicates. That list then goes to the face-list scans. The scratch is shared by every tree, so
 * one query's candidates last only until the next gather.
 */
#include "gfx/collision_tree.h"

#include <algorithm>
#include <cassert>

#include "core/bit_array.h"
#include "core/bytes.h"
#include "gfx/intersect.h"

namespace Gfx {

// Candidate face indices from the latest gather, shared by every tree. kMaxCollidableFaces bounds
// both this list and a tree's face count.
uint16_t s_collidable_faces[kMaxCollidableFaces];
uint16_t s_num_collidable_faces = 0;

namespace {

// The padding word that realign_pointer skips after a tree's node stream.
constexpr uint32_t kFillWord = 0xEDEDEDED;
constexpr float kEpsilon = 1e-6f;

// Node record offsets: split values for x, y and z from 16, the u16 index count at 28 and the flag
// byte at 30.
constexpr size_t kSplitOffset = 16;
constexpr size_t kIndexCountOffset = 28;
constexpr size_t kFlagsOffset = 30;

// Bit i marks face i as gathered by the current walk. The storage is static, so the array
// is ready before the memory manager exists and lasts the whole program.
uint8_t s_faces_added_bytes[Spt::BitArray::StorageSize(kMaxCollidableFaces)];
constinit Spt::BitArray s_faces_added(s_faces_added_bytes, sizeof(s_faces_added_bytes), kMaxCollidableFaces);

// Every gather starts from an empty list with all bits cleared.
void clear_scratch() {
  s_num_collidable_faces = 0;
  s_faces_added.ClearAll();
}

void gather_face(int index) {
  const auto face = static_cast<uint32_t>(index);
  // A face already gathered is skipped, and once the list is full further faces are dropped
  // silently.
  if (s_faces_added.Test(face) || s_num_collidable_faces >= kMaxCollidableFaces) return;
  s_collidable_faces[s_num_collidable_faces++] = static_cast<uint16_t>(index);
  s_faces_added.Set(face);
}

void gather_faces(const BspNode& node) {
  for (int i = 0; i < node.GetNumFaces(); ++i) gather_face(node.GetFaceIndex(i));
}

// Checked at load, so GetFace's range assertion holds for every gathered index.
bool indices_below(const BspNode& node, int num_faces) {
  for (int i = 0; i < node.GetNumFaces(); ++i) {
    if (node.GetFaceIndex(i) >= num_faces) return false;
  }
  return true;
}

// Where a walk goes at a node with children.
struct Visit {
  bool own_faces;
  bool left;
  bool right;
};

constexpr Visit kRightOnly{false, false, true};
constexpr Visit kLeftOnly{false, true, false};
constexpr Visit kEverything{true, true, true};

Visit classify_line(const Line& line, int axis, float split) {
  const float a = line.start[axis] - split;
  const float b = line.end[axis] - split;
  // Example: with split 5, a start at 2 and an end at 3 on the axis give a = -3 and b = -2, both
  // below, so only the right child is walked.
  if (a < -kEpsilon && b < -kEpsilon) return kRightOnly;
  if (a > kEpsilon && b > kEpsilon) return kLeftOnly;
  // Crossing the plane or lying in it: the node's own faces straddle the plane, so a segment
  // in the plane can hit them as well as one that crosses it.
  return kEverything;
}

Visit classify_sphere(const Sphere& sphere, int axis, float split) {
  const float c = sphere.center[axis];
  const float r = sphere.GetRadius();
  // The comparisons are strict: a sphere that just touches the plane visits both children and the
  // node's own faces.
  if (c < split && c + r < split) return kRightOnly;
  if (c > split && c - r > split) return kLeftOnly;
  return kEverything;
}

// The capsule is the sphere swept along its segment: a side is left out only when the
// spheres at both ends lie wholly on the other side.
Visit classify_capsule(const Capsule& capsule, int axis, float split) {
  // low and high are the capsule's extent on the axis. For example, ends at 1 and 4 with radius
  // 0.5 span 0.5 to 4.5.
  const float low = std::min(capsule.start[axis], capsule.end[axis]) - capsule.radius;
  const float high = std::max(capsule.start[axis], capsule.end[axis]) + capsule.radius;
  if (high < split) return kRightOnly;
  if (low > split) return kLeftOnly;
  return kEverything;
}

}  // namespace

// Skips whole fill words only while at least four bytes remain, so the answer never passes end.
const uint8_t* realign_pointer(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 4 && Bytes::LoadBE32(p) == kFillWord) p += 4;
  return p;
}

const uint8_t* BspNode::Pip(const uint8_t* record, const uint8_t* end) {
  // The fixed part of the record must fit before any field is read.
  if (end - record < static_cast<ptrdiff_t>(kRecordSize)) return nullptr;
  num_indices_ = Bytes::LoadBE16(record + kIndexCountOffset);
  flags_ = record[kFlagsOffset];
  // The X flag takes precedence over Y; with neither flag set, the split is on Z.
  axis_ = (flags_ & kSplitX) != 0 ? 0 : (flags_ & kSplitY) != 0 ? 1 : 2;
  // Only the split value for the chosen axis is read.
  split_ = Bytes::LoadBEF32(record + kSplitOffset + 4 * static_cast<size_t>(axis_));
  left_ = right_ = work_link_ = nullptr;

  const uint8_t* list = record + kRecordSize;
  // The u16 list is padded to a multiple of four bytes: 3 indices take 6 bytes, rounded up to 8,
  // and no indices take 0.
  const size_t list_size = (2 * static_cast<size_t>(num_indices_) + 3) & ~size_t{3};
  if (static_cast<size_t>(end - list) < list_size) return nullptr;
  // An empty index list leaves indices_ null.
  indices_ = num_indices_ != 0 ? list : nullptr;
  return list + list_size;
}

int BspNode::GetFaceIndex(int i) const {
  assert(i >= 0 && i < num_indices_);
  return Bytes::LoadBE16(indices_ + 2 * static_cast<size_t>(i));
}

ColObjectBspTree::~ColObjectBspTree() { Mem::DeleteArray(nodes_); }

// With nodes null, the stream is only checked and counted through a scratch node. Otherwise node k
// goes to nodes[k] and is hooked into the child slot waiting for it.
const uint8_t* ColObjectBspTree::read_nodes(const uint8_t* stream, const uint8_t* end, int num_faces,
                                            BspNode* nodes, size_t capacity, size_t& count) {
  const bool linking = nodes != nullptr;
  // The nodes whose right subtree follows the left one being read: counted while checking,
  // and while linking also stacked through their work links.
  size_t num_pending = 0;
  BspNode* pending = nullptr;
  BspNode** attach = nullptr;  // the child slot the next node fills
  BspNode scratch;
  const uint8_t* pos = stream;
  count = 0;
  for (;;) {
    // Guards the second pass against a stream longer than the first pass counted.
    if (linking && count == capacity) return nullptr;
    BspNode* node = linking ? &nodes[count] : &scratch;
    pos = node->Pip(pos, end);
    if (pos == nullptr || !indices_below(*node, num_faces)) return nullptr;
    ++count;
    // Each node after the first fills the child slot chosen by the node read before it.
    if (linking && attach != nullptr) *attach = node;

    const bool left = (node->flags_ & BspNode::kHasLeft) != 0;
    const bool right = (node->flags_ & BspNode::kHasRight) != 0;
    // A node with both children has its right subtree after the whole left one, so it waits on the
    // pending stack.
    if (left && right) {
      ++num_pending;
      if (linking) {
        node->work_link_ = pending;
        pending = node;
      }
    }
    if (left) {
      attach = &node->left_;
    } else if (right) {
      attach = &node->right_;
    } else {
      // Example: for a root with two leaf children, the root sets pending to 1 and picks the left
      // slot. The left leaf drops pending to 0 and picks the root's right slot. The right leaf
      // finds nothing pending and ends the stream, with count 3.
      if (num_pending == 0) return pos;
      --num_pending;
      if (linking) {
        attach = &pending->right_;
        pending = pending->work_link_;
      }
    }
  }
}

const uint8_t* ColObjectBspTree::Pip(const uint8_t* block, const uint8_t* end) {
  const uint8_t* stream = ColObjectFaceList::Pip(block, end);
  // Gathered indices are u16 entries in fixed scratch, so a tree may not have more faces than the
  // scratch holds.
  if (stream == nullptr || GetNumFaces() > kMaxCollidableFaces) return nullptr;

  size_t count = 0;
  // First pass: validates and counts the nodes without storing them.
  if (read_nodes(stream, end, GetNumFaces(), nullptr, 0, count) == nullptr) return nullptr;
  nodes_ = Mem::NewArray<BspNode>(count);
  if (nodes_ == nullptr) return nullptr;
  num_nodes_ = count;
  const uint8_t* after = read_nodes(stream, end, GetNumFaces(), nodes_, num_nodes_, count);
  // On failure nodes_ stays allocated, and the destructor frees it.
  if (after == nullptr) return nullptr;
  root_ = nodes_;
  return realign_pointer(after, end);
}

template <class Classify>
void ColObjectBspTree::walk(BspNode* start, Classify&& classify) {
  // The walk uses an explicit stack threaded through work_link_ instead of recursion; clearing the
  // start node's link marks the bottom of the stack. Leaves gather their faces without a plane
  // test.
  start->work_link_ = nullptr;
  BspNode* top = start;
  while (top != nullptr) {
    BspNode* node = top;
    top = node->work_link_;
    if (node->IsLeaf()) {
      gather_faces(*node);
      continue;
    }
    const Visit visit = classify(node->axis_, node->split_);
    if (visit.own_faces) gather_faces(*node);
    // The right child goes on top, so it is visited first.
    if (visit.left && node->left_ != nullptr) {
      node->left_->work_link_ = top;
      top = node->left_;
    }
    if (visit.right && node->right_ != nullptr) {
      node->right_->work_link_ = top;
      top = node->right_;
    }
  }
}

void ColObjectBspTree::line_intersect_node_recursive(const Line& line, BspNode* node) {
  walk(node, [&line](int axis, float split) { return classify_line(line, axis, split); });
}

void ColObjectBspTree::sphere_intersect_node_recursive(const Sphere& sphere, BspNode* node) {
  walk(node, [&sphere](int axis, float split) { return classify_sphere(sphere, axis, split); });
}

void ColObjectBspTree::capsule_intersect_node_recursive(const Capsule& capsule, BspNode* node) {
  walk(node, [&capsule](int axis, float split) { return classify_capsule(capsule, axis, split); });
}

// Answers how many faces were gathered, which is 0 when the tree has no root.
int ColObjectBspTree::GatherLineCandidates(const Line& line) {
  clear_scratch();
  if (root_ != nullptr) line_intersect_node_recursive(line, root_);
  return s_num_collidable_faces;
}

int ColObjectBspTree::GatherSphereCandidates(const Sphere& sphere) {
  clear_scratch();
  if (root_ != nullptr) sphere_intersect_node_recursive(sphere, root_);
  return s_num_collidable_faces;
}

int ColObjectBspTree::GatherCapsuleCandidates(const Capsule& capsule) {
  clear_scratch();
  if (root_ != nullptr) capsule_intersect_node_recursive(capsule, root_);
  return s_num_collidable_faces;
}

// Points at the shared scratch, which stays valid only until the next gather on any tree.
ColObjectFaceList::FaceOrder ColObjectBspTree::gathered_faces() const {
  return FaceOrder{s_collidable_faces, s_num_collidable_faces};
}

int ColObjectBspTree::LineIntersects(const Line& line, float& distance, Math::Vector& point, ColFace& face,
                                     bool stop_at_first_hit, short mask) {
  // There is no bounding-sphere test for segments. An empty gather answers kColMiss before any
  // face is decoded.
  if (root_ == nullptr || GatherLineCandidates(line) == 0) return kColMiss;
  return line_faces(gathered_faces(), line, distance, point, face, stop_at_first_hit, mask);
}

int ColObjectBspTree::SphereIntersects(const Sphere& sphere, Math::Vector& point, float& distance,
                                       ColFace& face, short mask) {
  if (root_ == nullptr || !bound_touches(sphere)) return kColMiss;
  // An empty gather is not checked here: the scan then sees no faces and answers kColBehind.
  GatherSphereCandidates(sphere);
  return sphere_faces(gathered_faces(), sphere, point, distance, face, mask);
}

int ColObjectBspTree::SphereIntersects(const Sphere& sphere, Math::Vector* points, float* distances,
                                       ColFace* faces, int& count, float* facings, short mask) {
  if (root_ == nullptr || !bound_touches(sphere)) return kColMiss;
  GatherSphereCandidates(sphere);
  return sphere_contacts(gathered_faces(), sphere, points, distances, faces, count, facings, mask);
}

int ColObjectBspTree::CylinderIntersectsApprox(const Capsule& capsule, Math::Vector& point, float& distance,
                                               ColFace& face, short mask, const Math::Vector* unit_axis,
                                               const float* length_squared, bool caps) {
  if (root_ == nullptr || !bound_touches(capsule, unit_axis, length_squared)) return kColMiss;
  GatherCapsuleCandidates(capsule);
  return capsule_faces(gathered_faces(), capsule, point, distance, face, mask, unit_axis, length_squared,
                       caps);
}

}  // namespace Gfx
