#pragma once
// The 3D manager: the portable renderer. It owns what does not touch the graphics hardware:
// the render task list and its stage tasks, the three current matrices, the cameras, the
// viewports and the current view frustum, the mesh-draw pool and the ordering tables, the
// light pool, the light registry and the choice of lights per instance, the effect switches
// and the blur requests, the debug queues, the video mode, fog and colours, and the hooks
// through which it finds materials. A back end derives from it and supplies
// the operations that draw.
//
// A frame is one render pass of the main loop, run twice in two-pass anti-aliasing: the
// render-start task, the display stack (in which the render task runs the render task list,
// stages and other subsystems' steps in descending priority), then the render-end task.
// Drawing is deferred: the instance stage asks each listed instance to queue its meshes, and
// the later stages drain the tables.
//
// Exactly one exists, reached through g_Manager3D. Main thread only; nothing is locked.

#include <cstdint>
#include <optional>

#include "core/crc.h"
#include "core/link.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/ordering_table.h"
#include "core/stack.h"
#include "core/task.h"
#include "gfx/color.h"
#include "gfx/debug_lines.h"
#include "gfx/frustum.h"
#include "gfx/light.h"
#include "gfx/mesh_draw.h"
#include "gfx/shapes.h"
#include "gfx/viewport.h"

namespace Gfx {

class Camera;
class EffectObject;
class Instance;
class Material;
class Mesh;
class Model;

enum class MatrixType : int { World = 0, View = 1, Projection = 2 };

// 0 draws both faces, 1 culls front faces, any other value back faces.
enum class CullMode : int { None = 0, Front = 1, Back = 2 };

// The start-up settings.
struct Manager3DSettings {
  // Sorting: 0 standard, 1 variable-depth blur (no opaque stage; the blur runs between the
  // two alpha layers).
  uint32_t mode = 0;
  // Variable-depth blur: depth ratios at or below which a mesh is drawn sharp only, and at
  // or above which it is drawn blurred only.
  float blur_near_ratio = 0.5f;
  float blur_far_ratio = 0.75f;
  // Only the last byte is read: 0 keeps dynamic lights from ever being gathered.
  uint8_t flags[8] = {1, 1, 255, 0, 1, 1, 1, 1};
};

// The effect switches.
inline constexpr int kEffectShadowVolumes = 0;
inline constexpr int kEffectObject2 = 2;
inline constexpr int kEffectBlurObject = 3;
inline constexpr int kEffectMotionBlur = 4;
inline constexpr int kEffectNightVision = 5;
inline constexpr int kEffectDepthOfField = 6;
inline constexpr int kEffectLightVolumes = 7;
inline constexpr int kEffectHDR = 8;
inline constexpr int kEffectFullScreenBlur = 9;
inline constexpr int kEffectObject10 = 10;
inline constexpr int kEffectCount = 11;

// One slot of a light choice: the light (null when empty) and its weight.
struct LightSort {
  Light* light = nullptr;
  float weight = 0.0f;
};

// Puts the light among the first `count` slots, kept by descending weight: in the first
// empty slot, or before the first lighter one (the last slot falls off). A tie goes after.
// False when the light is lighter than all of them.
bool insertLight(LightSort* slots, int count, Light* light, float weight);

// The effect-object slots.
enum class EffectSlot : int { HDR = 0, Switch2 = 1, Switch10 = 2, Blur = 3 };

class Manager3D : public Mem::Allocated {
 public:
  using Task = Tsk::Task<Manager3D>;
  using AddSortedMeshFunction = void (Manager3D::*)(Mesh*, const Instance*, float, unsigned int);
  // Asset hooks.
  using ModelLoader = Model* (*)(const char*, const char*, const char*, bool, bool);
  using MaterialLookup = Material* (*)(checksum32);
  using MaterialUpdate = void (*)();
  // Writes the lights near the box into the array, at most `capacity` of them; the number
  // written.
  using GatherLightsCallback = int (*)(Light** lights, int capacity, const Bbox& box);

  static constexpr unsigned int kRenderTaskPriority = 0xFFFFFFFF;
  static constexpr unsigned int kRenderStartPriority = 0x7FFFFFFF;
  static constexpr unsigned int kRenderEndPriority = 0x7FFFFFFF;
  static constexpr unsigned int kInstancesPriority = 0x80000001;
  static constexpr unsigned int kOpaquePriority = 0x7FFFFFFF;
  static constexpr unsigned int kFirstAlphaPriority = 0x7FFFFFF5;
  static constexpr unsigned int kMidAlpha1Priority = 0x7FFFFFEB;
  static constexpr unsigned int kMidAlpha2Priority = 0x7FFFFFE1;
  static constexpr unsigned int kSecondAlphaPriority = 0x3FFFFFFF;
  static constexpr unsigned int kDebugPriority = 0x3FFFFFFE;
  static constexpr unsigned int kFullScreenPriority = 2;

  static constexpr int kMeshDrawCount = 3072;
  static constexpr int kViewportCount = 4;
  static constexpr int kBlurStackSize = 8;
  static constexpr unsigned int kLightBucketBits = 6;
  static constexpr int kLightBuckets = 1 << kLightBucketBits;
  static constexpr int kHardwareLights = 4;
  // Candidates gathered for one instance's light choice.
  static constexpr int kGatheredLights = 64;

  static const AddSortedMeshFunction add_sorted_mesh_functions[2];

  // The identifier of the current video mode.
  static inline checksum32 s_video_mode = 0xFAD3933E;  // "mode_640x480"

  // Copies the settings (null keeps the defaults) and makes everything a frame needs; adds
  // no task to any list. The manager's debug-line queue becomes the target of DrawDebugLine.
  explicit Manager3D(const Manager3DSettings* settings);
  // Makes the console back end the one manager and initialises it; the settings are not
  // used there. Always true.
  static bool Setup(const Manager3DSettings* settings);
  // Deinitialises and destroys the manager; g_Manager3D is null after. Always true.
  static bool Shutdown();
  Manager3D(const Manager3D&) = delete;
  Manager3D& operator=(const Manager3D&) = delete;

  // The virtual operations, in the order of the renderer's interface.
  virtual int GetScreenWidth();
  virtual int GetScreenHeight();
  virtual void ForceFrameMinVBlanks(unsigned int) {}
  virtual void UseViewportImmediate(Viewport* viewport) = 0;
  // Copies the matrix and answers true, unless it is the very object last given for the
  // type and force is false: then nothing happens and the answer is false.
  virtual bool SetMatrix(MatrixType type, const Math::Matrix& matrix, bool force);
  virtual void SetBackgroundColor(const Color& color) { background_color_ = color; }
  // Only a remembered setting is kept as the fog-enabled flag.
  virtual void EnableFog(bool on, bool remember);
  // Fractions of the projection's depth span, put in order and clamped to 0..1.
  virtual void SetFogDepths(float start, float end);
  // Makes the camera current and carries the frustum to it.
  virtual void UseCamera(Camera* camera);
  virtual void SetProjection(float fov, float width, float height, float near_clip, float far_clip) = 0;
  // Loads the lights and ambient colour for one mesh draw; the number of lights loaded. A
  // non-zero colour override gives no lights and itself as the ambient colour; otherwise
  // the instance's chosen lights still registered, as many as the material takes, and the
  // instance's ambient colour.
  virtual int SetLightsForMesh(Mesh* mesh, const Instance* instance, unsigned int color);
  // Loads hardware light `slot` (0 to 3) with the light, or empties it for null, for a mesh
  // centred at the world point; the base notes the light's id for the slot.
  virtual void SetNthLight(int slot, Light* light, const Math::Vector* center);
  virtual void UpdateAmbientLight() = 0;
  virtual void UpdateLightingConstants() = 0;
  virtual const char* GetFileExtension() = 0;
  virtual Material* CreateNewMaterial() = 0;
  virtual Material* CreateNewMaterial(unsigned char* data) = 0;
  virtual void SetCullMode(CullMode mode) = 0;
  virtual void SetAlphaCutoff(int cutoff) = 0;
  virtual void EnableZWrite(bool on) = 0;
  virtual void EnableZTest(bool on) = 0;
  virtual void ClearZBuffer() {}
  virtual void PerformMotionBlurEffect() = 0;
  virtual void PerformSoftShadowEffect() = 0;
  virtual void PerformMagLensEffect() = 0;
  virtual void PerformDepthOfFieldEffect() = 0;
  virtual void PerformNightVisionEffect() = 0;
  virtual void PerformFullScreenGlowEffect() = 0;
  virtual ~Manager3D();
  // Forgets the instance list and clears rendering ready, then lists the stage tasks.
  virtual bool initialize();
  virtual bool deinitialize();

  // Render task list.
  // Moves the task out of any list it is in, then into the render task list, in front of
  // the tasks of its priority.
  void AddRenderTask(Tsk::BaseTask& task);
  // A further task that runs the render task list, in no list.
  Tsk::BaseTask* CreateRenderTask();
  void DestroyRenderTask(Tsk::BaseTask* task);
  Tsk::BaseTask* GetRenderTask() { return &render_task_; }
  Tsk::BaseTask* GetRenderStartTask() { return &render_start_task_; }
  Tsk::BaseTask* GetRenderEndTask() { return &render_end_task_; }
  // The instance, opaque and alpha stages leave and rejoin the list; the others stay.
  void EnableRendering();
  void DisableRendering();
  bool IsRenderingReady() const { return rendering_ready_; }

  // Video mode.
  static void SetVideoMode(checksum32 mode) { s_video_mode = mode; }
  int GetBufferWidth() const;
  int GetBufferHeight() const;

  // Transforms.
  // The next SetMatrix of every type copies again.
  void MatrixInvalidate();
  const Math::Matrix& GetMatrix(MatrixType type) const { return matrices_[static_cast<int>(type)]; }

  // Colours, fog and projection.
  const Color& GetBackgroundColor() const { return background_color_; }
  const Color& GetSceneAmbientColor() const { return scene_ambient_; }
  void SetSceneAmbientColor(const Color& color) { scene_ambient_ = color; }
  const Color& GetMeshAmbientColor() const { return mesh_ambient_; }
  void SetMeshAmbientColor(const Color& color) { mesh_ambient_ = color; }
  const Color& GetSpareColor() const { return spare_color_; }
  void SetSpareColor(const Color& color) { spare_color_ = color; }
  bool IsFogEnabled() const { return fog_enabled_; }
  float GetFogStart() const { return fog_start_; }
  float GetFogEnd() const { return fog_end_; }
  float GetProjectionNear() const { return projection_near_; }
  float GetProjectionFar() const { return projection_far_; }
  bool GetDepthWriteDefault() const { return depth_write_default_; }

  // The draw in progress.
  float GetCurrentAlpha() const { return current_alpha_; }
  void SetCurrentAlpha(float alpha) { current_alpha_ = alpha; }
  uint32_t GetCurrentColorOverride() const { return current_color_; }
  void SetCurrentColorOverride(uint32_t color) { current_color_ = color; }
  uint32_t GetCurrentTint() const { return current_tint_; }
  void SetCurrentTint(uint32_t tint) { current_tint_ = tint; }

  // Materials, through the asset layer's hooks; null without a hook.
  Material* GetMaterial(checksum32 id) const;
  Material* GetMaterialByNameChecksum(checksum32 name) const;
  void SetModelLoader(ModelLoader loader) { model_loader_ = loader; }
  ModelLoader GetModelLoader() const { return model_loader_; }
  void SetMaterialLookup(MaterialLookup lookup) { material_lookup_ = lookup; }
  void SetMaterialByNameLookup(MaterialLookup lookup) { material_by_name_lookup_ = lookup; }
  void SetMaterialUpdate(MaterialUpdate update) { material_update_ = update; }
  MaterialUpdate GetMaterialUpdate() const { return material_update_; }

  // Instances. The current list belongs to whoever set it (the level); without one the
  // walks answer null and AddInstance does nothing. There is one cursor: walks do not nest.
  void SetInstanceList(Link::List<Instance>* list) { instance_list_ = list; }
  Link::List<Instance>* GetInstanceList() const { return instance_list_; }
  // Moves the instance to the end of the current list.
  void AddInstance(Instance* instance);
  void RemoveInstance(Instance* instance);
  Instance* GetFirstInstance();
  Instance* GetNextInstance();
  Instance* GetFirstUnhiddenInstance();
  Instance* GetNextUnhiddenInstance();

  // Cameras and the frustum.
  // Appends the camera to the camera list (once, however often it is added).
  void AddCamera(Camera* camera);
  // Unlinks the camera; when it is the current camera there is no current camera after.
  void RemoveCamera(Camera* camera);
  // The first camera added with the name, or null.
  Camera* GetCamera(checksum32 name) const;
  Camera* GetCurrentCamera() const { return current_camera_; }
  const Frustum& GetFrustum() const { return frustum_; }
  bool IsVisibleFromCurrentCamera(const Sphere& sphere) const { return frustum_.IsVisible(sphere); }
  bool IsVisibleFromCurrentCamera(const Bbox& box) const { return frustum_.IsVisible(box); }
  // 0 on the near plane, 1 on the far plane; 0 for a frustum without depth.
  float GetDepthFromCameraRatio(const Math::Vector& point) const { return frustum_.GetDepthRatio(point); }
  // Width over height of the viewport in use.
  float GetAspectRatio() const { return aspect_; }
  void SetAspectRatio(float aspect) { aspect_ = aspect; }

  // Viewports: slots 0 to 3; other slot numbers change nothing, and GetViewport answers
  // null for them.
  void SetNumViewports(int count) { viewport_count_ = count; }
  int GetNumViewports() const { return viewport_count_; }
  void SetViewport(int slot, Viewport viewport);
  Viewport* GetViewport(int slot);
  void UseViewport(int slot);

  // Screen conversions through the current camera. The screen origin is the top left.
  // (x, y, depth, distance in front of the camera); zeros without a camera, (0, 0, 0, 1)
  // for a point on the camera plane.
  Math::Vector WorldToScreen(const Math::Vector& point, const Math::Vector& screen_size) const;
  // The ray under a screen point, near plane to far plane (45 degrees, 0 to 10,000 without
  // a camera).
  Line ScreenToWorld(const Math::Vector& screen_point);
  // The world point at the distance along the view axis under the screen point.
  Math::Vector ScreenDepthToWorld(const Math::Vector& screen_point, float depth,
                                  const Math::Vector& screen_size) const;

  // Lights. The registry files lights by id; a light added again moves to the end of its
  // bucket. Removing a light that is not registered changes nothing.
  void AddLight(Light* light);
  void RemoveLight(Light* light);
  Light* GetLight(const Light::Handle& handle) const;
  // Kept only while the settings allow dynamic lights; null takes it away.
  void SetGatherLightsCallback(GatherLightsCallback callback);
  GatherLightsCallback GetGatherLightsCallback() const { return gather_lights_; }
  // What the callback writes, never more than the capacity; 0 without a callback.
  int GatherLights(Light** lights, int capacity, const Bbox& box);
  // The weight of the light for a bounding sphere, 0 to 1: intensity x modifier, reduced by
  // distance as the attenuation type says and by the cone of a spot light, 0 out of range.
  static float ComputeLightAttenuation(const Light* light, const Math::Vector& center, float radius);
  // Chooses the `wanted` (at most 4) strongest candidates that share a bit of the affect
  // mask into `out`, strongest first, null for slots left empty. Global lights weigh their
  // intensity unattenuated, always-used ones rank with 1000. Ambient lights take no slot:
  // they add their colour by weight to `ambient`, and are skipped when it is null.
  static void ComputeAndAssignLights(Light** out, Color* ambient, Light** candidates, int count, int wanted,
                                     const Math::Vector& center, float radius, unsigned char affect_mask);
  // Empties the four hardware slots; the mesh ambient colour becomes black.
  void ClearLights();
  // The id of the light last given to a hardware slot (0xFFFF: none).
  uint16_t GetHardwareLightId(int slot) const { return hardware_lights_[slot]; }

  // Effects. Switch numbers run from 0 to 10; others are refused.
  void EnableEffect(int effect, bool on);
  bool IsEffectEnabled(int effect) const;
  // Takes ownership, deleting the object the slot held.
  void SetEffectObject(EffectSlot slot, EffectObject* object);
  EffectObject* GetEffectObject(EffectSlot slot) const { return effect_objects_[static_cast<int>(slot)]; }
  void BlurEffectsCapture();
  void BlurEffectsRender();
  // Kept only while there is a blur object to use it.
  void SetFullScreenBlurAmount(float amount);
  // Pushes the current intensity (while the stack has room) and blurs with the new one.
  void StartNewFullScreenBlur(float amount);
  // Back to the intensity before the last start, or no blur when none is stacked.
  void StopCurrentFullScreenBlur();
  void ClearFullScreenBlurs();

  // Debug shapes, drawn by the next render pass; a frame's lines beyond 32 are dropped.
  void DrawLine(const Math::Vector& start, const Math::Vector& end, const Color& color) {
    debug_lines_.DrawLine(start, end, color);
  }
  const DebugLineQueue& GetDebugLines() const { return debug_lines_; }
  DebugSphereQueue& GetDebugSpheres() { return debug_spheres_; }
  const DebugSphereQueue& GetDebugSpheres() const { return debug_spheres_; }

  // Sorted mesh drawing.
  // Queues a mesh draw through the add operation of the settings' mode.
  void AddSortedMesh(Mesh* mesh, const Instance* instance, float alpha, unsigned int color) {
    (this->*add_sorted_mesh_)(mesh, instance, alpha, color);
  }
  // The small particle table for up to 128 items, the large one for up to 2,048, else null.
  OT::OrderingTable<MeshDraw>* GetParticleOT(unsigned int items);
  MeshDrawPool& GetMeshDrawPool() { return mesh_draws_; }

  // Draws what is queued at once (when rendering is ready): instances, opaque, first alpha,
  // volumes, second alpha; then rewinds the mesh-draw pool.
  void Flush();

  const Manager3DSettings& GetSettings() const { return settings_; }

 protected:
  virtual void start_render() = 0;
  virtual void end_render() = 0;
  virtual void flush_render_state() {}
  // The instance stage: once a camera is in use and rendering is ready, every listed
  // instance runs its pre-render step and, unless hidden, queues its meshes.
  virtual void render_instances(int viewport);
  // Viewport, then (when rendering is ready) the lighting constants for the volumes and,
  // while their switches are on, the light-volume pass and the shadow-volume pass over the
  // unhidden instances that cast volumes.
  virtual void render_volumetric_fx(int viewport);
  // The sorted stages draw their table in key order with depth writes as the layer needs,
  // then empty it and the hardware light slots.
  virtual void render_opaque_meshes();
  virtual void render_alpha_meshes_stage_1();
  virtual void render_alpha_meshes_stage_2();
  // The blur hooks between the alpha layers run only in variable-depth-blur mode.
  virtual void blur_fx_capture();
  virtual void blur_fx_render();
  virtual void render_fullscreen_effects();
  virtual void render_lines() = 0;
  virtual void render_spheres() = 0;

  // Draws under 0.02 alpha are dropped and those from 0.98 up are opaque. Standard: opaque
  // meshes by material id, translucent ones far to near by depth key in the first alpha
  // table, or the second for a second-pass material. Variable-depth blur: by material id,
  // near meshes in the second (sharp) table, far ones in the first (blurred) table, and
  // those between in both, their alpha shared by how far between they lie.
  void add_sorted_mesh_standard(Mesh* mesh, const Instance* instance, float alpha, unsigned int color);
  void add_sorted_mesh_variable_depth_blur(Mesh* mesh, const Instance* instance, float alpha, unsigned int color);

  void set_rendering_ready(bool ready) { rendering_ready_ = ready; }
  void set_projection_depths(float near_clip, float far_clip) {
    projection_near_ = near_clip;
    projection_far_ = far_clip;
  }
  void set_depth_write_default(bool on) { depth_write_default_ = on; }
  bool is_variable_depth_blur() const { return settings_.mode == 1; }

  OT::OrderingTable<MeshDraw>& opaque_table() { return opaque_table_; }
  OT::OrderingTable<MeshDraw>& first_alpha_table() { return first_alpha_table_; }
  OT::OrderingTable<MeshDraw>& second_alpha_table() { return second_alpha_table_; }

 private:
  static void s_process_render_tasks(Task& task);
  static void s_render_start(Task& task);
  static void s_render_end(Task& task);
  static void s_instances(Task& task);
  static void s_opaque(Task& task);
  static void s_first_alpha(Task& task);
  static void s_mid_alpha_1(Task& task);
  static void s_mid_alpha_2(Task& task);
  static void s_second_alpha(Task& task);
  static void s_debug_lines(Task& task);
  static void s_debug_spheres(Task& task);
  static void s_full_screen(Task& task);

  void run_effect_objects(void (EffectObject::*step)());
  void render_volume_pass(int viewport, int type);
  // Chooses anew the lights of every lightable instance marked out of date.
  void choose_instance_lights();
  void choose_lights(Instance& instance);
  void create_light_pool();
  // Takes a pool record for the draw, after the alpha rules; null when it is dropped.
  MeshDraw* take_mesh_draw(Mesh* mesh, const Instance* instance, float alpha, unsigned int color);
  // 0 for the far plane up to 1023 for the near plane, the material's push added.
  unsigned int depth_key(const Mesh& mesh, const Instance& instance) const;
  float depth_ratio(const Mesh& mesh, const Instance& instance) const;
  void render_sorted_layer(OT::OrderingTable<MeshDraw>& table, bool depth_write);

  Manager3DSettings settings_;
  AddSortedMeshFunction add_sorted_mesh_;

  // Transforms, and the matrix object last given for each type (null: copy the next one).
  Math::Matrix matrices_[3];
  const Math::Matrix* last_matrices_[3] = {};

  Frustum frustum_;
  float aspect_ = 1.333f;

  Tsk::List render_tasks_;
  Task render_task_;
  Task render_start_task_;
  Task render_end_task_;
  Task instances_task_;
  std::optional<Task> opaque_task_;  // not in variable-depth-blur mode
  Task first_alpha_task_;
  Task mid_alpha_1_task_;
  Task mid_alpha_2_task_;
  Task second_alpha_task_;
  Task debug_lines_task_;
  Task debug_spheres_task_;
  Task full_screen_task_;

  Viewport viewports_[kViewportCount] = {};
  int viewport_count_ = 0;

  Link::List<Camera> cameras_;
  Camera* current_camera_ = nullptr;

  MeshDrawPool mesh_draws_;
  OT::OrderingTable<MeshDraw> opaque_table_;
  OT::OrderingTable<MeshDraw> first_alpha_table_;
  OT::OrderingTable<MeshDraw> second_alpha_table_;
  OT::OrderingTable<MeshDraw> small_particle_table_;
  OT::OrderingTable<MeshDraw> large_particle_table_;

  bool effects_[kEffectCount] = {};
  EffectObject* effect_objects_[4] = {};
  Stack::Stack<float> blur_stack_;
  bool mag_lens_ = false;

  bool rendering_ready_ = false;
  bool fog_enabled_ = false;
  bool depth_write_default_ = true;

  DebugLineQueue debug_lines_;
  DebugSphereQueue debug_spheres_;

  Color scene_ambient_{0.1176f, 0.1215f, 0.2549f, 1.0f};
  Color mesh_ambient_{0.0f, 0.0f, 0.0f, 1.0f};
  Color spare_color_{0.0f, 0.0f, 0.0f, 0.0f};
  Color background_color_{0.0f, 0.0f, 0.0f, 0.0f};

  float current_alpha_ = 1.0f;
  uint32_t current_color_ = 0;
  uint32_t current_tint_ = 0xFFFFFFFF;

  float fog_start_ = 0.5f;
  float fog_end_ = 0.95f;
  float projection_near_ = 2.0f;
  float projection_far_ = 200.0f;

  Link::List<Instance>* instance_list_ = nullptr;
  Link::Iterator<Instance> instance_cursor_;

  Link::SortedList<Light> light_buckets_[kLightBuckets];
  GatherLightsCallback gather_lights_ = nullptr;
  uint16_t hardware_lights_[kHardwareLights] = {Light::kNoId, Light::kNoId, Light::kNoId, Light::kNoId};
  // Whether this manager made the light pool (and so destroys it).
  bool owns_light_pool_ = false;

  ModelLoader model_loader_ = nullptr;
  MaterialLookup material_lookup_ = nullptr;
  MaterialLookup material_by_name_lookup_ = nullptr;
  MaterialUpdate material_update_ = nullptr;
};

extern Manager3D* g_Manager3D;
// The intensity of the current full-screen blur.
extern float g_full_screen_blur_intensity;

}  // namespace Gfx
