/*
 * Keeps game objects hidden until the camera sees them, and renders the sky pass and then the main
 * pass. Each main pass gathers objects of the visible classes in the frustum box into one of two
 * alternating lists. Objects are compared with the previous pass's list through per-object stamps,
 * so "object_visible" or "object_not_visible" is sent only when visibility changes. Object birth
 * and death callbacks keep new objects hidden and take dead ones out of the lists. A logic task
 * runs the script's zone-loading function.
 */
#include "obj/level.h"

#include "core/mainloop.h"
#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "gfx/instance.h"
#include "obj/game_message.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_module_interface.h"

namespace Game {

// Advances once per main pass through 0, 1 and 2. It never reaches kHidden (3), so a pass stamp
// and the hidden mark cannot be confused.
uint8_t s_visibility_process_ID = 0;

namespace {

constexpr checksum32 kObjectVisible = 0x85019706;     // "object_visible"
constexpr checksum32 kObjectNotVisible = 0xB207884A;  // "object_not_visible"
constexpr uint8_t kHidden = 3;
constexpr uint8_t kPassCount = 3;
constexpr const char* kZoneModule = "zone";
constexpr const char* kZoneFunction = "UpdateZoneLoads";

// What the main pass gathers: objects with a partition element of these classes.
constexpr checksum32 kVisibleClasses[] = {
    0xBDCF4E21,  // "instance"
    0xA9DB601E,  // "particle"
    0xD0BDB8DA,  // "strip"
    0,
};

// To the object's own elements only.
void send(Obj::Object& object, checksum32 id) {
  Obj::NullGameMessage message(id);
  object.Notify(message, false);
}

// Removes from the front until the list is empty, so no iterator is held across a removal.
void unlink_all(Link::List<Gfx::Instance>& list) {
  while (!list.IsEmpty()) list.GetFirstNode()->Remove();
}

Qel::HBHandle<Qel::FunctionInterface> find_zone_function() {
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return {};
  const Qel::Handle<Qel::ModuleInterface> module = Script::g_Manager->LoadModule(kZoneModule, {});
  Qel::HBHandle<Qel::FunctionInterface> function;
  if (!module || !module->Get(kZoneFunction, function)) return {};
  return function;
}

}  // namespace

// The object counts as hidden after, so the next pass that gathers it shows it again.
Tsk::ProcessFuncResult s_unconditionally_hide_object(Obj::Object* object, void*) {
  if (object == nullptr) return Tsk::ProcessFuncResult::Continue;
  object->SetVisibilityStamp(kHidden);
  send(*object, kObjectNotVisible);
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_unconditionally_unhide_object(Obj::Object* object, void*) {
  if (object != nullptr) send(*object, kObjectVisible);
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_unhide_object(Obj::Object* object, void*) {
  if (object == nullptr) return Tsk::ProcessFuncResult::Continue;
  // Only an object marked hidden gets the visible message. One shown by an earlier pass keeps
  // showing and only takes the new stamp.
  if (object->GetVisibilityStamp() == kHidden) send(*object, kObjectVisible);
  object->SetVisibilityStamp(s_visibility_process_ID);
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_hide_object(Obj::Object* object, void*) {
  // A previous-list object whose stamp equals this pass number was gathered again this pass,
  // because update_visibility stamps the current list first. Skipping it keeps it shown.
  if (object == nullptr || object->GetVisibilityStamp() == s_visibility_process_ID) {
    return Tsk::ProcessFuncResult::Continue;
  }
  object->SetVisibilityStamp(kHidden);
  send(*object, kObjectNotVisible);
  return Tsk::ProcessFuncResult::Continue;
}

Tsk::ProcessFuncResult s_destroy_object(Obj::Object* object, void*) {
  // Persistent objects survive; the others are only marked here, and Clear then calls the
  // manager's Purge.
  if (object != nullptr && !object->IsPersistent()) object->MarkForDelete(true);
  return Tsk::ProcessFuncResult::Continue;
}

// The Level itself is the callback data, which s_handle_object_death casts back to reach
// ReleaseObject.
Level::Level() : view_box_(Gfx::Bbox::Empty()) {
  if (Obj::g_Manager != nullptr) {
    birth_callback_ = Obj::g_Manager->RegisterObjectBirthCallback(&s_handle_object_birth, this);
    death_callback_ = Obj::g_Manager->RegisterObjectDeathCallback(&s_handle_object_death, this);
  }
  if (Gfx::g_Manager3D != nullptr) Gfx::g_Manager3D->SetInstanceList(&main_instances_);
  task_ = new Tsk::Task<Level>(&s_process_zones, *this, kZoneTaskPriority);
  if (task_ != nullptr && Mlp::g_Manager != nullptr) Mlp::g_Manager->AddLogicTask(*task_);
  zone_function_ = find_zone_function();
}

Level::~Level() {
  // The 3D manager and the object callbacks are detached first, so nothing reaches this Level
  // while Clear deletes objects.
  if (Gfx::g_Manager3D != nullptr) Gfx::g_Manager3D->SetInstanceList(nullptr);
  if (Obj::g_Manager != nullptr) {
    Obj::g_Manager->UnregisterObjectDeathCallback(death_callback_);
    Obj::g_Manager->UnregisterObjectBirthCallback(birth_callback_);
  }
  delete task_;
  task_ = nullptr;
  Clear();
  zone_function_.Release();
  unlink_all(main_instances_);
  unlink_all(sky_instances_);
}

// Without a zone function there is nothing to run.
void Level::s_process_zones(Tsk::Task<Level>& task) {
  const Level& level = task.GetData();
  if (!level.zone_function_ || Script::g_Manager == nullptr) return;
  Script::g_Manager->ExecuteScript(level.zone_function_, static_cast<Qel::Params*>(nullptr));
}

// Born hidden: the first main pass that gathers the object shows it.
Tsk::ProcessFuncResult Level::s_handle_object_birth(Obj::Object* object, void*) {
  return s_unconditionally_hide_object(object, nullptr);
}

Tsk::ProcessFuncResult Level::s_handle_object_death(Obj::Object* object, void* data) {
  static_cast<Level*>(data)->ReleaseObject(object);
  return Tsk::ProcessFuncResult::Continue;
}

void Level::ReleaseObject(const Obj::Object* object) {
  // Entries are nulled rather than removed, so indices stay stable. Every per-object callback here
  // skips null.
  for (Tsk::ProcessList<Obj::Object>* list : lists_) {
    for (int index = 0; index < list->GetCount(); ++index) {
      if (list->Get(index) == object) list->Set(index, nullptr);
    }
  }
}

void Level::ClearLists() {
  unlink_all(main_instances_);
  unlink_all(sky_instances_);
  list_a_.Clear();
  list_b_.Clear();
}

void Level::Unpartition() {
  if (Obj::g_PartitionSystem != nullptr) Obj::g_PartitionSystem->DestroyAllZones();
}

void Level::Clear() {
  ClearLists();
  // Objects are marked while their zones still exist and are deleted by Purge. Only then are the
  // zones destroyed.
  if (Obj::g_PartitionSystem != nullptr) Obj::g_PartitionSystem->ProcessAllObjects(&s_destroy_object, nullptr, true);
  if (Obj::g_Manager != nullptr) Obj::g_Manager->Purge();
  Unpartition();
  // The first render_main after this flips these to 1 and 0, filling list_b_ while comparing
  // against list_a_, which ClearLists has emptied.
  current_ = 0;
  previous_ = 1;
  primed_ = false;
}

void Level::prime() {
  primed_ = true;
  if (Obj::g_PartitionSystem == nullptr) return;
  // Every object starts hidden. The sky zone's objects are then shown at once, while the sky list
  // is the 3D manager's current instance list.
  Obj::g_PartitionSystem->ProcessAllObjects(&s_unconditionally_hide_object, nullptr, true);
  const Obj::PartitionZone* sky = Obj::g_PartitionSystem->GetZone(kSkyName);
  if (sky == nullptr) return;
  Gfx::g_Manager3D->SetInstanceList(&sky_instances_);
  sky->ProcessAllObjects(&s_unconditionally_unhide_object, nullptr);
}

void Level::Render(Gfx::Camera* camera, int viewport) {
  Gfx::Manager3D* manager = Gfx::g_Manager3D;
  if (camera == nullptr || manager == nullptr) return;
  if (!primed_) prime();
  manager->EnableZWrite(true);
  const Gfx::Viewport* view = manager->GetViewport(viewport);
  // Without the viewport, a width and height of zero go to the projection.
  const float width = view != nullptr ? static_cast<float>(view->width) : 0.0f;
  const float height = view != nullptr ? static_cast<float>(view->height) : 0.0f;
  render_sky(*camera, width, height);
  render_main(*camera, width, height);
}

// Without the camera "sky" the pass is left out.
void Level::render_sky(const Gfx::Camera& camera, float width, float height) {
  Gfx::Manager3D& manager = *Gfx::g_Manager3D;
  if (Obj::g_PartitionSystem == nullptr || !Obj::g_PartitionSystem->ZoneExists(kSkyName)) return;
  Gfx::Camera* sky = manager.GetCamera(kSkyName);
  if (sky == nullptr) return;
  // The sky keeps the main camera's field of view and near clip but gets a far clip of
  // kSkyFarClip.
  manager.SetProjection(camera.GetFOV(), width, height, camera.GetNearClip(), kSkyFarClip);
  sky->SetMatrix(*camera.GetMatrix());
  // It turns with the player's camera but stays at the origin, so the sky does not shift as the
  // viewer moves.
  sky->SetPosition(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
  manager.UseCamera(sky);
  manager.SetInstanceList(&sky_instances_);
  manager.Flush();
  // The sky is drawn now and the depth buffer cleared, so the main pass draws over it.
  manager.ClearZBuffer();
}

void Level::render_main(Gfx::Camera& camera, float width, float height) {
  Gfx::Manager3D& manager = *Gfx::g_Manager3D;
  manager.SetProjection(camera.GetFOV(), width, height, camera.GetNearClip(), camera.GetFarClip());
  manager.UseCamera(&camera);
  // The frustum's box is read after UseCamera, so it belongs to this camera, and it is the
  // gathering region.
  const Gfx::Bbox view_box = manager.GetFrustum().GetBox();
  manager.SetInstanceList(&main_instances_);

  // Flipping both swaps which list belongs to this pass, and the other keeps last pass's objects.
  // For example, current_ 0 and previous_ 1 become 1 and 0.
  current_ ^= 1;
  previous_ ^= 1;
  Tsk::ProcessList<Obj::Object>& seen = *lists_[current_];
  seen.Clear();
  if (Obj::g_PartitionSystem != nullptr) {
    // Only objects with a partition element of a class in kVisibleClasses are gathered.
    Obj::g_PartitionSystem->GatherObjectsInRegion(&view_box, &seen, kVisibleClasses, true);
  }
  update_visibility();
  view_box_ = view_box;
}

// Seen in both passes: still shown. Only in the last one: hidden. Only now: shown.
void Level::update_visibility() {
  // For example, pass number 2 becomes 0.
  s_visibility_process_ID = static_cast<uint8_t>((s_visibility_process_ID + 1) % kPassCount);
  // The current list must be stamped before the previous one is scanned, so s_hide_object can
  // recognise the objects seen again.
  for (Obj::Object* object : *lists_[current_]) s_unhide_object(object, nullptr);
  for (Obj::Object* object : *lists_[previous_]) s_hide_object(object, nullptr);
}

}  // namespace Game
