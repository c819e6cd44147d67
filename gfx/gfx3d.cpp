/*
 * Implements the portable half of the 3D manager. The constructor picks the sorted-mesh add
 * function from the settings mode and builds the stage tasks, the mesh-draw pool and the ordering
 * tables. initialize puts the stage tasks into the render task list, which the render task runs
 * each frame. Each stage callback gets the manager from its task, and most of them call a virtual
 * draw step only while rendering is ready. SetMatrix skips repeat matrix objects until
 * MatrixInvalidate runs at render start, and every instance walk shares one cursor.
 */
#include "gfx/gfx3d.h"

#include <algorithm>
#include <utility>

#include "gfx/camera.h"
#include "gfx/effect_object.h"
#include "gfx/instance.h"
#include "gfx/video_mode.h"

namespace Gfx {

Manager3D* g_Manager3D = nullptr;
float g_full_screen_blur_intensity = 0.0f;

// Indexed by mode: 0 is standard and 1 is variable-depth blur; the constructor treats any mode
// other than 1 as standard.
const Manager3D::AddSortedMeshFunction Manager3D::add_sorted_mesh_functions[2] = {
    &Manager3D::add_sorted_mesh_standard,
    &Manager3D::add_sorted_mesh_variable_depth_blur,
};

namespace {

constexpr unsigned int kTableBuckets = 1024;
constexpr unsigned int kTableExtra = 1024;
constexpr unsigned int kSmallParticleBuckets = 32;
// Also the threshold in GetParticleOT: up to 128 items use the small table.
constexpr unsigned int kSmallParticleItems = 128;
constexpr unsigned int kLargeParticleBuckets = 128;
// Up to 2,048 items use the large table; anything above gets no table.
constexpr unsigned int kLargeParticleItems = 2048;

Manager3DSettings copy_settings(const Manager3DSettings* settings) {
  return settings == nullptr ? Manager3DSettings{} : *settings;
}

}  // namespace

// settings_ must stay declared before add_sorted_mesh_, because that member's initializer reads
// settings_.mode.
Manager3D::Manager3D(const Manager3DSettings* settings)
    : settings_(copy_settings(settings)),
      add_sorted_mesh_(add_sorted_mesh_functions[settings_.mode == 1 ? 1 : 0]),
      render_task_(&s_process_render_tasks, *this, kRenderTaskPriority),
      render_start_task_(&s_render_start, *this, kRenderStartPriority),
      render_end_task_(&s_render_end, *this, kRenderEndPriority),
      instances_task_(&s_instances, *this, kInstancesPriority),
      first_alpha_task_(&s_first_alpha, *this, kFirstAlphaPriority),
      mid_alpha_1_task_(&s_mid_alpha_1, *this, kMidAlpha1Priority),
      mid_alpha_2_task_(&s_mid_alpha_2, *this, kMidAlpha2Priority),
      second_alpha_task_(&s_second_alpha, *this, kSecondAlphaPriority),
      debug_lines_task_(&s_debug_lines, *this, kDebugPriority),
      debug_spheres_task_(&s_debug_spheres, *this, kDebugPriority),
      full_screen_task_(&s_full_screen, *this, kFullScreenPriority),
      mesh_draws_(kMeshDrawCount),
      opaque_table_(kTableBuckets, kTableExtra),
      first_alpha_table_(kTableBuckets, kTableExtra),
      second_alpha_table_(kTableBuckets, kTableExtra),
      small_particle_table_(kSmallParticleBuckets, kSmallParticleItems),
      large_particle_table_(kLargeParticleBuckets, kLargeParticleItems),
      blur_stack_(kBlurStackSize) {
  // The opaque stage exists only in standard mode, so every use of opaque_task_ checks it first.
  if (!is_variable_depth_blur()) opaque_task_.emplace(&s_opaque, *this, kOpaquePriority);
  create_light_pool();
  Gfx::SetDebugLines(&debug_lines_);
  MatrixInvalidate();
}

Manager3D::~Manager3D() {
  // The cursor is reset before anything is torn down, so it does not point into a list being
  // destroyed.
  instance_cursor_ = {};
  for (EffectObject*& object : effect_objects_) Mem::Delete(std::exchange(object, nullptr));
  // The pool is destroyed only if this manager made it and the memory manager still exists.
  if (owns_light_pool_ && Mem::g_Manager != nullptr) Mem::g_Manager->DestroyAllocator(Light::kPoolId);
  // Unhooks the debug-line target only if it still points at this manager's queue.
  if (Gfx::GetDebugLines() == &debug_lines_) Gfx::SetDebugLines(nullptr);
  if (g_Manager3D == this) g_Manager3D = nullptr;
}

// Each task goes in front of the tasks sharing its priority. So debug spheres, added after debug
// lines at the same priority, run before them.
bool Manager3D::initialize() {
  instance_list_ = nullptr;
  instance_cursor_ = {};
  rendering_ready_ = false;
  AddRenderTask(full_screen_task_);
  AddRenderTask(debug_lines_task_);
  AddRenderTask(debug_spheres_task_);
  AddRenderTask(first_alpha_task_);
  AddRenderTask(second_alpha_task_);
  if (opaque_task_) AddRenderTask(*opaque_task_);
  AddRenderTask(mid_alpha_1_task_);
  AddRenderTask(mid_alpha_2_task_);
  AddRenderTask(instances_task_);
  return true;
}

bool Manager3D::deinitialize() {
  instance_cursor_ = {};
  return true;
}

// Render task list.

void Manager3D::AddRenderTask(Tsk::BaseTask& task) {
  // Unlinking first lets a task that is already listed be re-added without being linked twice.
  // EnableRendering relies on this.
  if (task.InList()) task.Remove();
  render_tasks_.AddTask(task);
}

// The caller owns the new task and releases it through DestroyRenderTask.
Tsk::BaseTask* Manager3D::CreateRenderTask() {
  return new Task(&s_process_render_tasks, *this, kRenderTaskPriority);
}

void Manager3D::DestroyRenderTask(Tsk::BaseTask* task) { delete task; }

// Only the stages that DisableRendering removes are re-added. The mid-alpha, debug and full-screen
// tasks stay listed throughout.
void Manager3D::EnableRendering() {
  AddRenderTask(first_alpha_task_);
  AddRenderTask(second_alpha_task_);
  if (opaque_task_) AddRenderTask(*opaque_task_);
  AddRenderTask(instances_task_);
}

void Manager3D::DisableRendering() {
  instances_task_.Remove();
  if (opaque_task_) opaque_task_->Remove();
  first_alpha_task_.Remove();
  second_alpha_task_.Remove();
}

// The stage tasks.

void Manager3D::s_process_render_tasks(Task& task) { task.GetData().render_tasks_.Process(); }

void Manager3D::s_render_start(Task& task) {
  Manager3D& manager = task.GetData();
  // The invalidation makes the frame's first SetMatrix copy even a matrix object reused from the
  // last frame, whose contents may have changed in place.
  manager.MatrixInvalidate();
  manager.start_render();
}

// The ordering tables were emptied by the stages that drew them.
void Manager3D::s_render_end(Task& task) {
  Manager3D& manager = task.GetData();
  // Draws taken from the pool this frame become free for the next one.
  manager.mesh_draws_.Rewind();
  manager.end_render();
}

void Manager3D::s_instances(Task& task) { task.GetData().render_instances(0); }

void Manager3D::s_opaque(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.rendering_ready_) manager.render_opaque_meshes();
}

void Manager3D::s_first_alpha(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.rendering_ready_) manager.render_alpha_meshes_stage_1();
}

void Manager3D::s_mid_alpha_1(Task& task) {
  Manager3D& manager = task.GetData();
  if (!manager.rendering_ready_) return;
  manager.render_volumetric_fx(0);
  manager.blur_fx_capture();
}

void Manager3D::s_mid_alpha_2(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.rendering_ready_) manager.blur_fx_render();
}

void Manager3D::s_second_alpha(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.rendering_ready_) manager.render_alpha_meshes_stage_2();
}

void Manager3D::s_debug_lines(Task& task) {
  Manager3D& manager = task.GetData();
  // An empty queue skips the back end's draw. Clearing after drawing means each pass draws only
  // lines queued since the last one.
  if (manager.debug_lines_.GetCount() == 0) return;
  manager.render_lines();
  manager.debug_lines_.Clear();
}

void Manager3D::s_debug_spheres(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.debug_spheres_.GetCount() == 0) return;
  manager.render_spheres();
  manager.debug_spheres_.Clear();
}

void Manager3D::s_full_screen(Task& task) {
  Manager3D& manager = task.GetData();
  if (manager.rendering_ready_) manager.render_fullscreen_effects();
}

// Video mode.

int Manager3D::GetScreenWidth() { return FindVideoMode(s_video_mode).screen_width; }
int Manager3D::GetScreenHeight() { return FindVideoMode(s_video_mode).screen_height; }
int Manager3D::GetBufferWidth() const { return FindVideoMode(s_video_mode).buffer_width; }
int Manager3D::GetBufferHeight() const { return FindVideoMode(s_video_mode).buffer_height; }

// Transforms.

bool Manager3D::SetMatrix(MatrixType type, const Math::Matrix& matrix, bool force) {
  const int index = static_cast<int>(type);
  // Anything outside World, View and Projection is refused.
  if (index < 0 || index > 2) return false;
  // This compares addresses, not values: a matrix edited in place and passed again is not copied
  // unless force is set or the cache was invalidated.
  if (!force && last_matrices_[index] == &matrix) return false;
  last_matrices_[index] = &matrix;
  matrices_[index] = matrix;
  return true;
}

void Manager3D::MatrixInvalidate() {
  for (const Math::Matrix*& last : last_matrices_) last = nullptr;
}

// Fog.

void Manager3D::EnableFog(bool on, bool remember) {
  if (remember) fog_enabled_ = on;
}

void Manager3D::SetFogDepths(float start, float end) {
  // For example, (0.9, -0.2) is swapped to (-0.2, 0.9), then clamped to 0.0 and 0.9.
  if (start > end) std::swap(start, end);
  fog_start_ = std::clamp(start, 0.0f, 1.0f);
  fog_end_ = std::clamp(end, 0.0f, 1.0f);
}

// Materials.

Material* Manager3D::GetMaterial(checksum32 id) const {
  return material_lookup_ == nullptr ? nullptr : material_lookup_(id);
}

Material* Manager3D::GetMaterialByNameChecksum(checksum32 name) const {
  return material_by_name_lookup_ == nullptr ? nullptr : material_by_name_lookup_(name);
}

// Instances.

void Manager3D::AddInstance(Instance* instance) {
  // Without a current list the instance is not added anywhere.
  if (instance_list_ == nullptr) return;
  instance_list_->Append(&instance->link_);
}

void Manager3D::RemoveInstance(Instance* instance) { instance->link_.Remove(); }

Instance* Manager3D::GetFirstInstance() {
  if (instance_list_ == nullptr) {
    instance_cursor_ = {};
    return nullptr;
  }
  // GetFirst restarts the one shared cursor, so starting a walk inside another walk disturbs the
  // outer one.
  return instance_cursor_.GetFirst(instance_list_->GetHead());
}

Instance* Manager3D::GetNextInstance() { return instance_cursor_.GetNext(); }

Instance* Manager3D::GetFirstUnhiddenInstance() {
  Instance* instance = GetFirstInstance();
  while (instance != nullptr && instance->IsHidden()) instance = GetNextInstance();
  return instance;
}

Instance* Manager3D::GetNextUnhiddenInstance() {
  Instance* instance = GetNextInstance();
  while (instance != nullptr && instance->IsHidden()) instance = GetNextInstance();
  return instance;
}

// Sorted mesh drawing.

OT::OrderingTable<MeshDraw>* Manager3D::GetParticleOT(unsigned int items) {
  // For example, 128 items get the small table, 129 get the large table, and 2,049 get null.
  if (items <= kSmallParticleItems) return &small_particle_table_;
  if (items <= kLargeParticleItems) return &large_particle_table_;
  return nullptr;
}

void Manager3D::Flush() {
  if (!rendering_ready_) return;
  // Runs the stage steps inline in stage order, without the blur hooks or the full-screen effects.
  // Then it rewinds the pool and lets the back end flush its state.
  render_instances(0);
  render_opaque_meshes();
  render_alpha_meshes_stage_1();
  render_volumetric_fx(0);
  render_alpha_meshes_stage_2();
  mesh_draws_.Rewind();
  flush_render_state();
}

}  // namespace Gfx
