/*
 * Reads a bone's fields from its big-endian file record and turns its bind, skinning and owner
 * matrices into a frame in game axes. Attached objects are tracked twice: as reference records on
 * the bone and as a count on the owning skeleton, which attaching, deleting a dependent and
 * destroying the bone keep equal by counting the records that name an object.
 */
#include "gfx/bone.h"

#include "core/bytes.h"
#include "gfx/skeleton.h"

namespace Gfx {

namespace {

// Bone record fields.
constexpr size_t kNameOffset = 20;
constexpr size_t kParentNameOffset = 24;
constexpr size_t kFlagsOffset = 28;
constexpr size_t kMirrorIndexOffset = 306;

// The angle is -pi/2 rounded to float; its cosine and sine are taken in double precision
// and rounded, so the cosine is about -4.4e-8 rather than 0.
Math::Matrix make_max_to_game() {
  const float angle = -1.5707963705062866f;
  const float c = Math::Cos(angle);
  const float s = Math::Sin(angle);
  return Math::Matrix(Math::Vector(1.0f, 0.0f, 0.0f, 0.0f), Math::Vector(0.0f, c, -s, 0.0f),
                      Math::Vector(0.0f, s, c, 0.0f), Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
}

}  // namespace

const Math::Matrix s_max_to_game_mat = make_max_to_game();

Bone::Bone() { SetTypeTag(kBoneTypeTag); }

Bone::~Bone() {
  if (skeleton_ == nullptr) return;
  // One release per record still naming an object, so the skeleton's count loses exactly what this
  // bone added.
  for (int records = count_dependent_records(nullptr); records > 0; --records) skeleton_->attachments_.Release();
}

bool Bone::CheckRecord(const uint8_t* record, int num_bones) {
  // Read signed, so 0xFFFF gives -1; with 30 bones, 29 passes and 30 or -2 fail.
  const int mirror = static_cast<int16_t>(Bytes::LoadBE16(record + kMirrorIndexOffset));
  return mirror >= -1 && mirror < num_bones;
}

const uint8_t* Bone::Pip(const uint8_t* record) {
  name_ = Bytes::LoadBE32(record + kNameOffset);
  parent_name_ = Bytes::LoadBE32(record + kParentNameOffset);
  flags_ = Bytes::LoadBE32(record + kFlagsOffset);
  mirror_index_ = static_cast<int16_t>(Bytes::LoadBE16(record + kMirrorIndexOffset));
  file_.Reset(record);
  return record + kRecordSize;
}

Math::Matrix Bone::to_owner(const Math::Matrix& placement) const {
  return s_max_to_game_mat * bind_ * skinning_ * placement;
}

Math::Matrix Bone::GetLocalMatrix() const {
  return to_owner(skeleton_ != nullptr ? skeleton_->GetLocalMatrix() : Math::g_IdentityMatrix);
}

Math::Matrix Bone::GetWorldMatrix() const {
  return to_owner(skeleton_ != nullptr ? skeleton_->GetWorldMatrix() : Math::g_IdentityMatrix);
}

void Bone::SetProceduralMatrix(const Math::Matrix& m, bool convert) {
  if (convert) {
    // Undoing the axis change here lets GetProceduralMatrix(true) reapply it and return m.
    Math::Matrix game_to_max = s_max_to_game_mat;
    game_to_max.Invert();
    procedural_ = game_to_max * m;
  } else {
    procedural_ = m;
  }
  flags_ |= kBoneFlagProcedural;
}

Math::Matrix Bone::GetProceduralMatrix(bool convert) const {
  return convert ? s_max_to_game_mat * procedural_ : procedural_;
}

bool Bone::AttachChild(Ref::Maker* maker) {
  if (maker == nullptr || skeleton_ == nullptr) return false;
  // The reference and the count are in place before the dependents are updated, so the new child
  // is placed in that same update.
  maker->MakeReference(this);
  skeleton_->attachments_.Acquire();
  skeleton_->UpdateDependents();
  return true;
}

void Bone::DeleteDependent(Ref::Maker* maker) {
  // Counted before the base class removes the records, since afterwards they no longer name the
  // maker.
  const int records = count_dependent_records(maker);
  Ref::Target::DeleteDependent(maker);
  if (skeleton_ == nullptr) return;
  for (int i = 0; i < records; ++i) skeleton_->attachments_.Release();
}

// Records naming the maker, or all records for null. Walk cursors name nothing.
int Bone::count_dependent_records(const Ref::Maker* maker) const {
  int count = 0;
  for (const Ref::Reference* record : GetDependents()) {
    if (record == nullptr || record->GetObjectRef() == nullptr) continue;
    if (maker == nullptr || record->GetObjectRef() == maker) ++count;
  }
  return count;
}

}  // namespace Gfx
