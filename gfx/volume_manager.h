#pragma once
// The volume manager: the colour of each volume type and the hooks that bracket each
// type's pass of the volumetric stage. On the console the hooks draw nothing.

#include "core/mem.h"
#include "gfx/color.h"
#include "gfx/volume.h"

namespace Gfx {

class VolumeManager : public Mem::Allocated {
 public:
  // Makes the one volume manager (once); Shutdown destroys it.
  static void Setup();
  static void Shutdown();

  VolumeManager() = default;
  virtual ~VolumeManager() = default;
  VolumeManager(const VolumeManager&) = delete;
  VolumeManager& operator=(const VolumeManager&) = delete;

  void SetVolumeColor(VolumeType type, const Color& color);
  const Color& GetVolumeColor(VolumeType type) const;

  virtual void PreRenderVolumes(VolumeType) {}
  virtual void PostRenderVolumes(VolumeType) {}
  virtual void PerformVolumeEffect(VolumeType) {}

 private:
  static constexpr int kTypes = 2;
  static int index(VolumeType type) { return type == VolumeType::Light ? 1 : 0; }

  Color colors_[kTypes] = {{0.0f, 0.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.4f}};
};

extern VolumeManager* g_ManagerVolume;

}  // namespace Gfx
