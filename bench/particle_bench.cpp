// One frame of a depth-sorted particle effect at the size the largest ordering table
// takes: 2,048 live particles updated by 16 ms (age, move, launch and expire, quads, bucket
// sort far to near) and written into the vertex buffer, as the render pass does. The pool
// and both vertex buffers are made once, so a frame allocates nothing. The sort's peer is
// std::stable_sort of the same number of depth keys, the comparison sort the ordering
// table's bucket sort replaces.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/keyframe_list.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/mem_layout.h"
#include "core/random.h"
#include "gfx/camera.h"
#include "gfx/gfx3d.h"
#include "gfx/material.h"
#include "gfx/particle.h"
#include "gfx/particle_params.h"

namespace {

constexpr unsigned int kFrameMs = 16;
constexpr int kLive = 2048;

Gfx::Material* s_material = nullptr;
Gfx::Material* find_material(checksum32) { return s_material; }

template <class T>
Lerp::KeyframeList<T>* curve(const T& first, const T& last) {
  auto* list = Mem::New<Lerp::KeyframeList<T>>();
  list->count = 2;
  list->items = Mem::NewArray<Lerp::Item<T>>(2);
  list->items[0] = {0, first};
  list->items[1] = {2000, last};
  return list;
}

// A fountain: launched upwards with a random spread, falling, fading and growing.
Gfx::ParticleParams* fountain() {
  auto* params = new Gfx::ParticleParams;
  const Math::Vector zero(0.0f, 0.0f, 0.0f, 1.0f);
  params->acc = curve(Math::Vector(0.0f, -4.0f, 0.0f, 1.0f), Math::Vector(0.0f, -6.0f, 0.0f, 1.0f));
  params->rotation_vel = curve(30.0f, 90.0f);
  params->color = curve(Gfx::Color{1.0f, 0.8f, 0.4f, 1.0f}, Gfx::Color{0.2f, 0.2f, 0.2f, 0.0f});
  params->scale = curve(0.5f, 2.0f);
  params->polar_pos = curve(zero, Math::Vector(0.0f, 0.0f, 0.5f, 1.0f));
  params->polar_min = curve(Math::Vector(0.0f, -0.5f, 0.0f, 1.0f), zero);
  params->polar_max = curve(Math::Vector(6.28f, 0.5f, 0.3f, 1.0f), Math::Vector(6.28f, 0.5f, 0.3f, 1.0f));
  params->size = Math::Vector(1.0f, 1.0f, 0.0f, 1.0f);
  params->initial_rot = 0.0f;
  params->rotation_dev = 40.0f;
  params->scale_dev = 0.2f;
  // 16 launches a frame, each living 128 frames: the pool of 2,048 stays full.
  params->lifetime = 2047;
  params->emit_rate = 1000.1f;
  params->speed = 6.0f;
  params->speed_dev = 1.0f;
  params->initial_vel_dev = 2.0f;
  params->material = 1;
  return params;
}

bool set_up_engine() {
  static bool ready = false;
  if (ready) return true;
  Mem::Settings settings;
  settings.main_size = Mem::kMainMemorySize;
  settings.debug_size = Mem::kDebugMemorySize;
  settings.alignment = 16;
  if (!Mem::Manager::Setup(&settings) || !Gfx::Manager3D::Setup(nullptr)) return false;
  s_material = Gfx::g_Manager3D->CreateNewMaterial();
  if (s_material == nullptr || s_material->GetBasePass(0) == nullptr) return false;
  s_material->Acquire();
  s_material->GetBasePass(0)->blend_mode = 1;  // alpha blended: depth sorted
  Gfx::g_Manager3D->SetMaterialByNameLookup(find_material);
  ready = true;
  return true;
}

void BM_ParticleFrame(benchmark::State& state) {
  if (!set_up_engine()) {
    state.SkipWithError("no engine");
    return;
  }
  Random::g_GlobalGenerator.Reset(1);
  Gfx::Camera camera;
  camera.SetNearFarClip(0.5f, 1000.0f);
  Gfx::g_Manager3D->UseCamera(&camera);
  Gfx::g_Manager3D->SetMatrix(Gfx::MatrixType::View, Math::Matrix(), true);
  Gfx::ParticleSystem::SetCurrentCamera(&camera);
  Gfx::ParticleParams* params = fountain();
  Math::Matrix emitter;
  emitter[3] = Math::Vector(0.0f, 0.0f, -40.0f, 1.0f);
  Gfx::ParticleSystem* system = Gfx::CreateNewSystem(params, emitter);
  if (system == nullptr || !system->AllocateRenderObjects()) {
    state.SkipWithError("no particle system");
    return;
  }
  for (int frame = 0; frame < 200; ++frame) system->Update(kFrameMs);
  if (system->GetNumLive() != kLive) {
    state.SkipWithError("the pool did not fill");
    return;
  }

  size_t live = 0;
  for (auto _ : state) {
    system->Update(kFrameMs);
    system->FinalizeMeshes();
    live += system->GetNumLive();
  }
  state.counters["live"] = benchmark::Counter(static_cast<double>(live), benchmark::Counter::kAvgIterations);
  state.counters["particles"] =
      benchmark::Counter(static_cast<double>(live), benchmark::Counter::kIsRate);
  delete system;
  delete params;
  Gfx::ParticleSystem::SetCurrentCamera(nullptr);
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMicrosecond);

// The peer: the same number of depth keys, each with its particle index, sorted far to near.
void BM_SortPeerStableSort(benchmark::State& state) {
  Random::NumberGenerator generator(1);
  std::vector<std::pair<uint32_t, int>> keys(kLive);
  std::vector<std::pair<uint32_t, int>> work(kLive);
  for (int i = 0; i < kLive; ++i) keys[i] = {generator.GetNumber(60) + 20, i};
  for (auto _ : state) {
    work = keys;
    std::stable_sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_SortPeerStableSort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
