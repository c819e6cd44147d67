/*
 * Creates and destroys the single global volume manager and keeps one colour per volume type, at
 * index 0 for shadow and 1 for light.
 */
#include "gfx/volume_manager.h"

namespace Gfx {

VolumeManager* g_ManagerVolume = nullptr;

void VolumeManager::Setup() {
  if (g_ManagerVolume == nullptr) g_ManagerVolume = new VolumeManager;
}

void VolumeManager::Shutdown() {
  delete g_ManagerVolume;
  g_ManagerVolume = nullptr;
}

void VolumeManager::SetVolumeColor(VolumeType type, const Color& color) { colors_[index(type)] = color; }

const Color& VolumeManager::GetVolumeColor(VolumeType type) const { return colors_[index(type)]; }

}  // namespace Gfx
