/*
 * Implements the asset manager singleton and the free callbacks that route graphics loads into its
 * current zone. Setup creates g_Manager, whose constructor loads the script module and appends the
 * kept "global" zone as current, then adds the update task to the main loop and installs the
 * zone-image finder; Shutdown undoes both. Zones live in one list searched from the head by id,
 * and current_ plus a fixed stack of saved ids decide where loads go. Every zone operation is
 * repeated on the archive manager only while mirroring is on. The callbacks read g_Manager on each
 * call, so they give null until Setup has run.
 */
#include "engine/assetman.h"

#include "core/mainloop.h"
#include "core/wad_manager.h"
#include "core/zone_image.h"
#include "engine/game_timer.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "script/host/script_manager.h"

namespace Asset {

// Set by Setup and cleared by Shutdown; the free callbacks reach the manager only through it.
Manager* g_Manager = nullptr;

namespace {

// Null both before Setup and while no zone is current, so each callback checks a single pointer.
Zone* current_zone() { return g_Manager != nullptr ? g_Manager->GetCurrentZone() : nullptr; }

}  // namespace

// update_task_ binds s_update_code to this manager; the module is loaded before any zone exists.
Manager::Manager() : update_task_(&s_update_code, *this, kUpdatePriority) {
  load_module();
  // Not mirrored: the archive manager has its own "global" zone.
  current_ = append_zone(kGlobalZone, kFlagKeep);
  // Slot 0 starts as "global" although depth_ is 0 and no push has saved it.
  stack_[0] = kGlobalZone;
}

Manager::~Manager() {
  // Deletes kept zones too, since DestroyAllZones skips only those.
  for (Zone* zone : zones_) delete zone;
  current_ = nullptr;
  module_ = {};
}

bool Manager::Setup(bool mirror_wad_zones) {
  // A repeated call keeps the existing manager but still sets the mirror flag, adds the task and
  // sets the finder.
  if (g_Manager == nullptr) g_Manager = new Manager();
  if (g_Manager == nullptr) return false;
  g_Manager->mirror_wad_zones_ = mirror_wad_zones;
  // Without a main loop the task is never added, so no zone is handed the game time.
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(g_Manager->update_task_);
  ZoneImage::SetFinder(&s_find_zone_image);
  return true;
}

void Manager::Shutdown() {
  // The finder is detached before the manager goes, and g_Manager is nulled after, so every
  // callback returns null from then on.
  ZoneImage::SetFinder(nullptr);
  delete g_Manager;
  g_Manager = nullptr;
}

// Each layer is wired only if it exists at this call; a layer made later gets no callbacks.
void Manager::SetupFileHandlers() {
  if (Gfx::g_Manager2D != nullptr) {
    Gfx::g_Manager2D->SetImageLoader(&s_load_image);
    Gfx::g_Manager2D->SetImageLoaderByChecksum(&s_load_image_by_checksum);
    Gfx::g_Manager2D->SetImageAdder(&s_add_image);
  }
  if (Gfx::g_Manager3D != nullptr) {
    Gfx::g_Manager3D->SetModelLoader(&s_load_model);
    Gfx::g_Manager3D->SetMaterialLookup(&s_load_material);
    Gfx::g_Manager3D->SetMaterialByNameLookup(&s_load_material_by_name);
    Gfx::g_Manager3D->SetMaterialUpdate(&s_update_materials);
  }
}

// The module's natives come with the installer; a missing script part leaves the handle
// empty.
void Manager::load_module() {
  Script::Manager* host = Script::g_Manager;
  // With no host or machine, module_ stays an empty handle.
  if (host == nullptr || host->GetMachine() == nullptr) return;
  host->GetMachine()->RegisterModule(&s_asset_module_installer);
  module_ = host->LoadModule(s_asset_module_installer.name, Qel::Handle<Qel::ThreadInterface>());
}

Zone* Manager::append_zone(checksum32 id, uint8_t flags) {
  auto* zone = new Zone(id, flags);
  // Appending at the tail makes creation order the lookup order, so a duplicate id is shadowed by
  // the older zone.
  if (zone != nullptr) zones_.Append(&zone->GetNode());
  return zone;
}

Zone* Manager::CreateNewZone(checksum32 id, uint8_t flags) {
  Zone* zone = append_zone(id, flags);
  if (zone == nullptr) return nullptr;
  // The archive zone is made only after the local one, and only while mirroring.
  if (Wad::Manager* wads = mirrored_wads()) wads->CreateNewZone(id);
  return zone;
}

Wad::Manager* Manager::mirrored_wads() const { return mirror_wad_zones_ ? Wad::g_Manager : nullptr; }

// Whether the zone was current is taken before deletion so that current_ is moved to "global"
// instead of keeping the old pointer.
void Manager::destroy(Zone* zone) {
  const bool was_current = zone == current_;
  delete zone;
  if (was_current) current_ = get_zone(kGlobalZone);
}

void Manager::DestroyZone(checksum32 id) {
  Zone* zone = get_zone(id);
  if (zone == nullptr) return;
  destroy(zone);
  // The archive side is told only when a local zone with that id was found.
  if (Wad::Manager* wads = mirrored_wads()) wads->DestroyZone(id);
}

Zone* Manager::get_zone(checksum32 id) const {
  for (Zone* zone : zones_) {
    if (zone->GetId() == id) return zone;
  }
  return nullptr;
}

void Manager::DestroyAllZones() {
  for (Zone* zone : zones_) {
    // Kept zones stay and are not destroyed on the archive side either.
    if ((zone->GetFlags() & kFlagKeep) != 0) continue;
    if (Wad::Manager* wads = mirrored_wads()) wads->DestroyZone(zone->GetId());
    destroy(zone);
  }
  depth_ = 0;
  stack_[0] = kGlobalZone;
  current_ = get_zone(kGlobalZone);
}

void Manager::SetZoneContext(checksum32 id) {
  // An unknown id leaves current_ null, which makes PushZoneContext refuse until a zone is set or
  // made current by a pop.
  current_ = get_zone(id);
  depth_ = 0;
  stack_[0] = 0;
  if (Wad::Manager* wads = mirrored_wads()) wads->SetZoneContext(id);
}

// The current zone's id is what the entry saves: without a current zone there is nothing
// to come back to.
bool Manager::PushZoneContext(checksum32 id) {
  // With kStackSize 32, a push at depth 31 still fits (slot 31, depth 32); the next one is
  // refused.
  if (depth_ >= kStackSize || current_ == nullptr) return false;
  stack_[depth_++] = current_->GetId();
  // Pushing an unknown id leaves current_ null, so a second push fails until a pop.
  current_ = get_zone(id);
  if (Wad::Manager* wads = mirrored_wads()) wads->PushZoneContext(id);
  return true;
}

bool Manager::PopZoneContext() {
  if (depth_ == 0) return false;
  --depth_;
  // After one push, depth goes from 1 to 0 and the zone saved in slot 0 is looked up again; a zone
  // destroyed meanwhile gives null.
  current_ = get_zone(stack_[depth_]);
  stack_[depth_] = 0;
  // The archive pop runs even when the local lookup found nothing.
  if (Wad::Manager* wads = mirrored_wads()) wads->PopZoneContext();
  return true;
}

void Manager::TriggerMaterialUpdate() {
  for (Zone* zone : zones_) zone->TriggerMaterialUpdate();
}

void Manager::LoadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                               uint32_t bank, checksum32 hierarchy, bool acquire) {
  if (current_ != nullptr) current_->LoadAliasedAnims(skeleton, entries, bank, hierarchy, acquire);
}

void Manager::UnloadAliasedAnims(Gfx::SkeletonData* skeleton, const Qel::HBHandle<Qel::ArrayInterface>& entries,
                                 uint32_t bank, checksum32 hierarchy) {
  if (current_ != nullptr) current_->UnloadAliasedAnims(skeleton, entries, bank, hierarchy);
}

void Manager::LoadAnimEvents(Gfx::Animation* animation, const Qel::HBHandle<Qel::ArrayInterface>& events) {
  if (current_ != nullptr) current_->LoadAnimEvents(animation, events);
}

void Manager::s_update_code(Tsk::Task<Manager>& task) {
  if (Tmr::g_Manager == nullptr) return;
  const uint32_t game_time = Tmr::g_Manager->GetGameTime();
  // Every zone, not only the current one, gets the same game time; with no timer no zone is
  // updated.
  for (Zone* zone : task.GetData().zones_) zone->update(game_time);
}

Gfx::Image* s_load_image(char* name) {
  Zone* zone = current_zone();
  return zone != nullptr ? zone->LoadImage2D(name) : nullptr;
}

Gfx::Image* s_load_image_by_checksum(checksum32 id) {
  Zone* zone = current_zone();
  return zone != nullptr ? zone->GetImage(id) : nullptr;
}

Gfx::Image* s_find_zone_image(checksum32 zone_id, const char* name) {
  if (g_Manager == nullptr || name == nullptr) return nullptr;
  if (zone_id == ZoneImage::kCurrentZone) {
    Zone* zone = current_zone();
    return zone != nullptr ? zone->LoadImage2D(name) : nullptr;
  }
  Zone* zone = g_Manager->get_zone(zone_id);
  // A zone other than the current one is only searched by the checksum of the name; nothing is
  // loaded into it.
  return zone != nullptr ? zone->GetImage(Crc::GenerateCRCFromString(name)) : nullptr;
}

void s_add_image(Gfx::Image* image) {
  // With no current zone the image is not added to any zone.
  if (Zone* zone = current_zone()) zone->AddImage(image);
}

Gfx::Model* s_load_model(const char* name, const char* variation, const char* category, bool acquire,
                         bool load_module) {
  Zone* zone = current_zone();
  return zone != nullptr ? zone->LoadModel(name, variation, category, acquire, load_module) : nullptr;
}

Gfx::Material* s_load_material(checksum32 id) {
  Zone* zone = current_zone();
  return zone != nullptr ? zone->GetMaterialLib().GetMaterialByChecksum(id) : nullptr;
}

Gfx::Material* s_load_material_by_name(checksum32 id) {
  Zone* zone = current_zone();
  return zone != nullptr ? zone->GetMaterialLib().GetMaterialByNameChecksum(id) : nullptr;
}

void s_update_materials() {
  // Reaches every zone, not just the current one, and does nothing before Setup.
  if (g_Manager != nullptr) g_Manager->TriggerMaterialUpdate();
}

}  // namespace Asset
