/*
 * Draws queued meshes. The pool hands out records from a fixed array, an ordering table links
 * them, and mesh_render_loop calls Render on each in table order. Render sets the world matrix,
 * alpha and lights on the 3D manager, has the mesh draw, then clears the colour override.
 * Billboard meshes get a matrix built to face the current camera.
 */
#include "gfx/mesh_draw.h"

#include <cmath>

#include "core/mem.h"
#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "gfx/mesh.h"
#include "gfx/skeleton.h"

namespace Gfx {

namespace {

constexpr float kPi = 3.14159265358979323846f;
// At or beyond this cosine, the level direction lies too close to +z or -z for the cross product
// to give a usable yaw axis.
constexpr float kStraightOn = 0.9999f;

// acos, with a cosine a little past 1 from rounding giving the angle it stands for.
float angle_of(float cosine) {
  const float angle = std::acos(cosine);
  if (!std::isnan(angle)) return angle;
  // acos of a value past 1 in magnitude is NaN, so 1.0000001 gives 0 and -1.0000001 gives pi.
  return cosine < 0.0f ? kPi : 0.0f;
}

Math::Vector direction(Math::Vector v) {
  // Zeroing w keeps it out of the length, so only x, y and z are normalised.
  v.w = 0.0f;
  v.Normalize();
  return v;
}

}  // namespace

MeshDrawPool::MeshDrawPool(int count)
    : first_(Mem::NewArray<MeshDraw>(count > 0 ? static_cast<size_t>(count) : 0)),
      next_(first_),
      last_(first_ == nullptr ? first_ : first_ + count) {}

MeshDrawPool::~MeshDrawPool() { Mem::DeleteArray(first_); }

// Records go out in array order, and none come back until Rewind.
MeshDraw* MeshDrawPool::Take() { return next_ == last_ ? nullptr : next_++; }

void MeshDraw::Render() {
  Manager3D& manager = *g_Manager3D;
  Skeleton* skeleton = instance->GetSkeleton();
  if ((mesh->GetFlags() & Mesh::kFlagCameraFacing) != 0) {
    // The manager keeps a pointer to the matrix it was given last.
    static Math::Matrix camera_facing;
    camera_facing = GetCameraFacingMatrix();
    manager.SetMatrix(MatrixType::World, camera_facing, true);
  } else if (skeleton != nullptr) {
    manager.SetMatrix(MatrixType::World, skeleton->GetWorldMatrix(), false);
  } else {
    manager.SetMatrix(MatrixType::World, instance->GetMatrix(), false);
  }
  if (skeleton != nullptr) skeleton->PreRender();
  manager.SetCurrentAlpha(alpha);
  const int lights = manager.SetLightsForMesh(mesh, instance, color);
  mesh->Render(skeleton, lights);
  manager.SetCurrentColorOverride(0);
  if (skeleton != nullptr) skeleton->PostRender();
}

// Yaw about the vertical axis first, then pitch about x: a point is pitched, then yawed.
Math::Matrix MeshDraw::GetCameraFacingMatrix() const {
  const Math::Vector placement = instance->GetMatrix()[3];
  const Camera* camera = g_Manager3D->GetCurrentCamera();
  Math::Matrix facing;
  if (camera != nullptr) {
    const Math::Vector to_camera = *camera->GetPosition() - placement;
    Math::Vector level = to_camera;
    level.y = 0.0f;
    level = direction(level);
    const Math::Vector ahead(0.0f, 0.0f, 1.0f, 0.0f);
    const float d = Math::DotProduct(level, ahead);
    Math::Matrix yaw;
    // This turns by the angle between the level direction and +z, about their cross product. Near
    // straight ahead or behind, yaw stays default-constructed.
    if (d > -kStraightOn && d < kStraightOn) yaw = Math::Matrix(direction(Math::CrossProduct(level, ahead)), angle_of(d));
    const Math::Vector up = direction(to_camera);
    // The pitch axis flips with height: +x when the camera is above the instance, -x when it is
    // below.
    const Math::Vector pitch_axis(up.y > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f);
    // The lean is the angle between the full and the level direction to the camera. A camera 45
    // degrees up gives a cosine of about 0.707, which is a pitch of pi/4.
    const Math::Matrix pitch(pitch_axis, angle_of(Math::DotProduct(up, level)));
    facing = pitch * yaw;
  }
  // Without a camera, only the translation is set, on a default-constructed matrix.
  facing[3] = placement;
  return facing;
}

void mesh_render_loop(OT::OrderingTable<MeshDraw>& table) {
  for (MeshDraw* draw = table.GetFirst(); draw != nullptr; draw = table.GetNext()) draw->Render();
}

}  // namespace Gfx
