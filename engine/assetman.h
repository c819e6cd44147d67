#pragma once
// The asset manager: the list of asset zones, the zone into which every load goes, and a
// stack of zone ids so that code can work in another zone for a while and come back. It
// installs the callbacks through which the 2D and 3D layers load images, models and
// materials into the current zone, runs a logic task that hands the game time to every
// zone's material animation, and owns the script module "asset".
//
// Zones are kept apart from the archive manager's zones unless the manager mirrors them
// (the start-up never asks it to).
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/task.h"
#include "engine/asset_zone.h"
#include "script/vm/qel_handle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_module_interface.h"
#include "script/vm/qel_native.h"

namespace Wad {
class Manager;
}  // namespace Wad

namespace Gfx {
class Animation;
class Image;
class Material;
class Model;
class SkeletonData;
}  // namespace Gfx

namespace Asset {

class Manager : public Mem::Allocated {
 public:
  static constexpr checksum32 kGlobalZone = 0x17FA747C;  // "global"
  // The zone flag value that DestroyAllZones leaves alone.
  static constexpr uint8_t kFlagKeep = 2;
  static constexpr uint32_t kStackSize = 32;
  static constexpr unsigned int kUpdatePriority = 0;
  // The bank of a skeleton's animations when a script names none: "global_bank".
  static constexpr uint32_t kDefaultBank = 0x26C870E9;

  // Makes g_Manager, with "global" current, and adds its task to the main loop's logic
  // tasks. Always true.
  static bool Setup(bool mirror_wad_zones);
  // Destroys every zone, the kept ones too, and g_Manager.
  static void Shutdown();
  // Points the 2D and 3D layers' image, model and material callbacks at the current zone.
  static void SetupFileHandlers();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Appends a new zone; an existing zone with the id is not looked at, so lookups find the
  // older one. Null when no memory was had.
  Zone* CreateNewZone(checksum32 id, uint8_t flags);
  // Destroys the first zone with the id, if any. Destroying the current zone makes
  // "global" current.
  void DestroyZone(checksum32 id);
  bool ZoneExists(checksum32 id) const { return get_zone(id) != nullptr; }
  // The first zone in creation order with the id, or null.
  Zone* get_zone(checksum32 id) const;
  // Destroys every zone not flagged kFlagKeep and makes "global" current at depth 0.
  void DestroyAllZones();

  // The zone becomes current and the stack is emptied (a missing zone leaves none current).
  void SetZoneContext(checksum32 id);
  // Saves the current zone's id and makes the zone current (none when it does not exist).
  // Refused, with nothing changed, when the stack is full or no zone is current.
  bool PushZoneContext(checksum32 id);
  // Makes the last saved zone current again (none when it is gone) and clears its entry.
  // Refused on an empty stack.
  bool PopZoneContext();

  Zone* GetCurrentZone() const { return current_; }
  uint32_t GetDepth() const { return depth_; }
  checksum32 GetStackEntry(uint32_t index) const { return index < kStackSize ? stack_[index] : 0; }
  const Link::List<Zone>& GetZones() const { return zones_; }

  // Every zone's materials are marked for re-evaluation.
  void TriggerMaterialUpdate();

  // The current zone's (nothing while there is none).
  void LoadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries, uint32_t bank,
                        checksum32 hierarchy, bool acquire);
  void UnloadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                          uint32_t bank, checksum32 hierarchy);
  void LoadAnimEvents(Gfx::Animation* animation, const Qel::HBHandle<Qel::ArrayInterface>& events);

  Tsk::BaseTask& GetUpdateTask() { return update_task_; }
  const Qel::Handle<Qel::ModuleInterface>& GetModule() const { return module_; }

 private:
  Manager();
  ~Manager();

  void load_module();
  Zone* append_zone(checksum32 id, uint8_t flags);
  void destroy(Zone* zone);
  // The archive manager, when zone operations are repeated on it.
  Wad::Manager* mirrored_wads() const;
  static void s_update_code(Tsk::Task<Manager>& task);

  uint32_t depth_ = 0;
  Zone* current_ = nullptr;
  checksum32 stack_[kStackSize] = {};
  Link::List<Zone> zones_;
  Qel::Handle<Qel::ModuleInterface> module_;
  bool mirror_wad_zones_ = true;
  Tsk::Task<Manager> update_task_;
};

extern Manager* g_Manager;

// The graphics layers' callbacks; each works on g_Manager's current zone and gives null
// (or does nothing) while there is none.
Gfx::Image* s_load_image(char* name);
Gfx::Image* s_load_image_by_checksum(checksum32 id);
void s_add_image(Gfx::Image* image);
// The core's zone images (the disc-error screen's icon, the save banner's pictures): in the
// current zone loaded when missing, in any other zone only found by the name's checksum.
Gfx::Image* s_find_zone_image(checksum32 zone, const char* name);
Gfx::Model* s_load_model(const char* name, const char* variation, const char* category, bool acquire,
                         bool load_module);
Gfx::Material* s_load_material(checksum32 id);
Gfx::Material* s_load_material_by_name(checksum32 id);
void s_update_materials();

// The natives of the script module "asset".
extern const Qel::NativeFunctionInfo native_info[];
// Module and file "asset".
extern const Qel::ModuleInstaller s_asset_module_installer;

}  // namespace Asset
