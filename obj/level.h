#pragma once
// The world view of the level screen. While a level is shown it runs the script's zone
// loading once per frame, keeps every game object hidden until the camera can see it, and
// renders the world in two passes: the sky, through the 3D manager's camera "sky" turned
// as the player's camera but at the origin, and the main pass, whose visible objects come
// from the partition system.
//
// Each object keeps a 2-bit visibility state: 3 hidden, else the pass number (0, 1 or 2)
// of the pass that last showed it. Two object lists, this pass's and the last one's, are
// enough to tell every change of visibility without clearing any state between frames.
//
// Main thread only.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/process_list.h"
#include "core/task.h"
#include "gfx/shapes.h"
#include "obj/manager.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_function.h"

namespace Gfx {
class Camera;
class Instance;
}  // namespace Gfx

namespace Obj {
class Object;
}

namespace Game {

// The number of the main pass under way: 0, 1 or 2.
extern uint8_t s_visibility_process_ID;

// Per-object callbacks of the level's walks; each answers Continue.
// Hides the object and marks it hidden.
Tsk::ProcessFuncResult s_unconditionally_hide_object(Obj::Object* object, void* data);
// Shows the object, its state left as it is.
Tsk::ProcessFuncResult s_unconditionally_unhide_object(Obj::Object* object, void* data);
// Shows the object unless it shows already, and stamps it with this pass.
Tsk::ProcessFuncResult s_unhide_object(Obj::Object* object, void* data);
// Hides the object unless this pass showed it.
Tsk::ProcessFuncResult s_hide_object(Obj::Object* object, void* data);
// Marks every object that is not persistent for deletion.
Tsk::ProcessFuncResult s_destroy_object(Obj::Object* object, void* data);

class Level : public Mem::Allocated {
 public:
  static constexpr int kMaxVisibleObjects = 8192;
  static constexpr unsigned int kZoneTaskPriority = 0x7FFFFFFF;
  // checksum32 of "sky": the sky's partition zone and camera.
  static constexpr checksum32 kSkyName = 0xF9D98B10;
  static constexpr float kSkyFarClip = 1000000.0f;

  // Registers the object callbacks, makes the main instance list the 3D manager's, adds
  // the zone task to the logic tasks and finds "UpdateZoneLoads" of the module "zone".
  Level();
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

  // One frame: the sky pass when there is a partition zone "sky", then the main pass.
  void Render(Gfx::Camera* camera, int viewport);
  // Deletes every object of the partition zones that is not persistent and the zones
  // themselves; the next Render hides everything again first.
  void Clear();
  // Empties both instance lists and both object lists.
  void ClearLists();
  void Unpartition();
  // Nulls the object's entries in both object lists.
  void ReleaseObject(const Obj::Object* object);

  static void s_process_zones(Tsk::Task<Level>& task);
  static Tsk::ProcessFuncResult s_handle_object_birth(Obj::Object* object, void* data);
  static Tsk::ProcessFuncResult s_handle_object_death(Obj::Object* object, void* data);

  const Gfx::Bbox& GetViewBox() const { return view_box_; }
  const Tsk::ProcessList<Obj::Object>& GetCurrentObjects() const { return *lists_[current_]; }
  Link::List<Gfx::Instance>& GetMainInstances() { return main_instances_; }
  Link::List<Gfx::Instance>& GetSkyInstances() { return sky_instances_; }
  const Tsk::Task<Level>* GetTask() const { return task_; }

 private:
  // Hides every object, then shows those of the sky zone in its own instance list.
  void prime();
  void render_sky(const Gfx::Camera& camera, float width, float height);
  void render_main(Gfx::Camera& camera, float width, float height);
  void update_visibility();

  Gfx::Bbox view_box_;
  Tsk::ProcessList<Obj::Object> list_a_{kMaxVisibleObjects};
  Tsk::ProcessList<Obj::Object> list_b_{kMaxVisibleObjects};
  Tsk::ProcessList<Obj::Object>* lists_[2] = {&list_a_, &list_b_};
  Link::List<Gfx::Instance> main_instances_;
  Link::List<Gfx::Instance> sky_instances_;
  Tsk::Task<Level>* task_ = nullptr;
  Obj::CallbackHandle birth_callback_ = 0;
  Obj::CallbackHandle death_callback_ = 0;
  uint8_t current_ = 0;
  uint8_t previous_ = 1;
  bool primed_ = false;
  Qel::HBHandle<Qel::FunctionInterface> zone_function_;
};

}  // namespace Game
