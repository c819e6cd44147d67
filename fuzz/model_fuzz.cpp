// Model files with their collision files, as a zone loads them: the model built over
// counted memory at a 32-byte boundary, the collision file given to it, every query asked
// once and an immediate draw of every mesh, then the model let go. The input is a
// big-endian u32 model size, the model file, then the collision file.

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "fuzz/gfx_harness.h"
#include "gfx/model.h"
#include "gfx/texture.h"

namespace {

using Math::Vector;

// The bytes in a counted range of their own, held for the length of the input.
class CountedCopy {
 public:
  CountedCopy(const uint8_t* data, size_t size) : size_(size) {
    const size_t room = size + Gfx::Model::kFileAlignment;
    block_ = static_cast<uint8_t*>(Mem::Alloc(room));
    if (block_ == nullptr) std::abort();
    constexpr uintptr_t kAlignment = Gfx::Model::kFileAlignment;
    start_ = block_ + (kAlignment - reinterpret_cast<uintptr_t>(block_) % kAlignment) % kAlignment;
    if (size != 0) std::memcpy(start_, data, size);
    if (!Mem::g_Manager->AddBlackoutRange(block_, static_cast<uint32_t>(room), true)) std::abort();
    Mem::g_Manager->IncBlackoutRef(block_);
  }
  ~CountedCopy() { Mem::g_Manager->DecBlackoutRef(block_); }
  CountedCopy(const CountedCopy&) = delete;
  CountedCopy& operator=(const CountedCopy&) = delete;

  const uint8_t* Data() const { return start_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* block_ = nullptr;
  uint8_t* start_ = nullptr;
  size_t size_ = 0;
};

Vector point(float x, float y, float z) { return Vector(x, y, z, 1.0f); }

void ask_everything(Gfx::Model& model) {
  float t = FLT_MAX, facing = 0.0f;
  Vector hit;
  Gfx::ColFace face;
  model.LineIntersects({point(-2, 0.3f, 0.2f), point(2, 0.1f, 0.4f)}, t, hit, face, false, facing, 0);
  model.LineIntersects({point(-2, 0.3f, 0.2f), point(2, 0.1f, 0.4f)}, t, hit, face, true, facing, 0);
  model.SphereIntersects({Vector(0.5f, 0.5f, 0.5f, 1.0f)}, hit, t, face, facing, 0);
  Vector points[4];
  float depths[4];
  Gfx::ColFace faces[4];
  float facings[4];
  int count = 4;
  model.SphereIntersects({Vector(0.5f, 0.5f, 0.9f, 0.5f)}, points, depths, faces, count, facings, 0);
  model.CylinderIntersectsApprox({point(-1, 0, 0), point(1, 0.5f, 0), 0.4f}, hit, t, face, 0, nullptr, nullptr,
                                 true);
  model.GetExtraCollision(0x33333333);
  model.RenderImmediate(Math::Matrix(), nullptr, true, 1.0f, Gfx::RenderImmediateMode::All);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > UINT32_MAX) return 0;
  const size_t model_size = Bytes::LoadBE32(data);
  if (model_size > size - 4) return 0;
  Fuzz::GfxHarness::Get();
  const Fuzz::GfxCounts counts;
  {
    const CountedCopy model_file(data + 4, model_size);
    const CountedCopy collision_file(data + 4 + model_size, size - 4 - model_size);
    Gfx::TextureLib textures;
    Gfx::MaterialLib zone;
    Gfx::Model model;
    if (model.Pip(model_file.Data(), model_file.Data() + model_file.Size(), &textures, &zone)) {
      model.ReadCollision(collision_file.Data(), collision_file.Size());
      model.ComputeBounds();
      ask_everything(model);
    }
  }
  counts.ExpectReturned();
  return 0;
}
