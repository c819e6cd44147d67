// Collision files as a model brings them: loaded over counted memory, every object built
// asked every kind of query once, then let go.

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "fuzz/counted_file.h"
#include "gfx/collision_file.h"

namespace {

using Math::Vector;

Vector point(float x, float y, float z) { return Vector(x, y, z, 1.0f); }

// distance, hit and face are shared by every query, so each query after the first starts from
// whatever the one before it left.
void ask_everything(Gfx::ColObject& object) {
  float distance = FLT_MAX;
  Vector hit;
  Gfx::ColFace face;
  object.LineIntersects({point(-2, 0.3f, 0.2f), point(2, 0.1f, 0.4f)}, distance, hit, face, false, 0);
  object.SphereIntersects({Vector(0.5f, 0.5f, 0.5f, 1.0f)}, hit, distance, face, 0);
  Vector points[4];
  float distances[4];
  Gfx::ColFace faces[4];
  int count = 4;
  // count gives the room in the four-entry arrays.
  object.SphereIntersects({Vector(0.5f, 0.5f, 0.9f, 0.5f)}, points, distances, faces, count,
                          distances, 0);
  object.CylinderIntersectsApprox({point(-1, 0, 0), point(1, 0.5f, 0), 0.4f}, hit, distance, face,
                                  0, nullptr, nullptr, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Fuzz::CountedFile file(data, size);
  Gfx::CollisionFile collision;
  // Load reads the counted copy, not the raw input, so anything built over it holds references on
  // the counted range.
  if (collision.Load(file.Bytes().data(), file.Bytes().size())) {
    for (int i = 0; i < collision.GetNumObjects(); ++i) ask_everything(*collision.GetObject(i));
  }
  // Clear runs even when Load fails, and it runs before the file's destructor checks the blackout
  // and heap counts.
  collision.Clear();
  return 0;
}
