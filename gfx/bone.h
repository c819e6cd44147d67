#pragma once
// One bone of a skeleton: its names, flags and parent, the matrices it keeps, and the game
// objects attached to it, which it places by sending them its matrix.
//
// A skeleton's bones are built from a hierarchy of the skeleton file; the hierarchy's own
// bones are read from the file's 320-byte bone records (u32 name checksum at 20, parent
// name checksum at 24, flags at 28, s16 mirror bone index at 306; the rest is not read).

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/ref.h"

namespace Gfx {

class Skeleton;

// The exporter-to-game axis change: a quarter turn about X mapping (x, y, z) to (x, -z, y).
extern const Math::Matrix s_max_to_game_mat;

// checksum32 of "bone": the type tag that receivers of bone messages see.
inline constexpr uint32_t kBoneTypeTag = 0xCAB94088;
// checksum32 of "root", "bone_motion".
inline constexpr checksum32 kChecksumRoot = 0xE90B06A4;
inline constexpr checksum32 kChecksumBoneMotion = 0x212753EB;

// The message a bone sends its dependents with its local matrix (a const Math::Matrix*) as
// data: the receiver takes the matrix as its placement relative to its parent object.
inline constexpr int kMsgBonePlacement = 17;

// The most bones a skeleton may have: the shared pose buffers and the bone masks hold 100.
inline constexpr int kMaxBones = 100;

// Bone flags.
inline constexpr uint32_t kBoneFlagShadow = 2;      // collected by the blob shadows
inline constexpr uint32_t kBoneFlagProcedural = 4;  // the procedural matrix overrides the animated rotation
inline constexpr uint32_t kBoneFlagNoBlend = 8;     // takes the newest animation's value unblended

class Bone : public Ref::Target {
 public:
  static constexpr size_t kRecordSize = 320;

  // Identity matrices, unit scale, name, parent and flags 0, parent index 0, mirror -1.
  Bone();
  // Releases the owner's attachment count for each object still attached; the objects
  // then hear message 0 and lose their references.
  ~Bone() override;

  // Whether a file bone record of a hierarchy of `num_bones` bones is sound: its mirror
  // index is -1 or one of the hierarchy's bones.
  static bool CheckRecord(const uint8_t* record, int num_bones);

  // Takes the name, parent name, flags and mirror index of a file bone record (which
  // must have been checked) and a reference on the file's memory; returns the position
  // after the record.
  const uint8_t* Pip(const uint8_t* record);

  // Bone frame in game axes relative to the owning object: s_max_to_game_mat x bind x
  // skinning x the skeleton's local matrix (the world matrix for GetWorldMatrix).
  Math::Matrix GetLocalMatrix() const;
  Math::Matrix GetWorldMatrix() const;

  // Stores m (in game axes when `convert`, turned back to exporter axes) and sets the
  // procedural flag.
  void SetProceduralMatrix(const Math::Matrix& m, bool convert);
  // In game axes when `convert`.
  Math::Matrix GetProceduralMatrix(bool convert) const;

  // The maker takes a reference to this bone and is placed at once (the whole skeleton's
  // dependents are updated). False for a null maker or a bone of no skeleton.
  bool AttachChild(Ref::Maker* maker);
  // Also releases one attachment count of the skeleton per record removed.
  void DeleteDependent(Ref::Maker* maker) override;

  checksum32 GetChecksum() const { return name_; }
  checksum32 GetParentChecksum() const { return parent_name_; }
  uint32_t GetFlags() const { return flags_; }
  int GetParentIndex() const { return parent_index_; }
  int GetMirrorIndex() const { return mirror_index_; }
  Skeleton* GetSkeleton() const { return skeleton_; }
  // The parent's inverse bind matrix; null for a root.
  const Math::Matrix* GetParentInverseBindMatrix() const { return parent_inverse_bind_; }

  const Math::Matrix& GetBindMatrix() const { return bind_; }
  const Math::Matrix& GetInverseBindMatrix() const { return inverse_bind_; }
  const Math::Matrix& GetSkinningMatrix() const { return skinning_; }
  void SetSkinningMatrix(const Math::Matrix& m) { skinning_ = m; }
  const Math::Vector& GetScale() const { return scale_; }
  void SetScale(const Math::Vector& scale) { scale_ = scale; }

 private:
  friend class Skeleton;
  friend class Hierarchy;

  int count_dependent_records(const Ref::Maker* maker) const;
  Math::Matrix to_owner(const Math::Matrix& placement) const;

  checksum32 name_ = 0;
  checksum32 parent_name_ = 0;
  uint32_t flags_ = 0;
  Math::Matrix inverse_bind_;
  Math::Matrix bind_;
  Math::Matrix skinning_;
  Math::Matrix procedural_;
  Math::Vector scale_ = Math::g_vAllOne;
  int16_t parent_index_ = 0;
  int16_t mirror_index_ = -1;
  const Math::Matrix* parent_inverse_bind_ = nullptr;
  Skeleton* skeleton_ = nullptr;
  Mem::RangeRef file_;
};

}  // namespace Gfx
