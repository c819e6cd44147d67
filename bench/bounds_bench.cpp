// The bounds collision element's side of a frame, and its sphere queries.
//
// A frame: every bounds object moves a little (as movement would move it), then the bounds
// collision manager places each volume on its object's matrix and the dynamic partition
// manager checks every partition element against its bounds, refiling those that left
// them. Scenes of 100 and 400 partition elements, 30 and 100 of them bounds volumes, over
// a zone of 20 x 20 cells; "frame_share" is the frame's time as a share of a 60 Hz frame
// (16.7 ms).
//
// A query: the collision manager's CollideSphere through the partition, against its peer,
// the same sphere tested against every volume in turn; "every_volume_ratio" is the peer's
// time over the partition's (above 1 the partition is the faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/crc.h"
#include "core/math.h"
#include "core/mem.h"
#include "core/mem_layout.h"
#include "core/random.h"
#include "gfx/shapes.h"
#include "obj/collision_manager.h"
#include "obj/dynamic_partition_element.h"
#include "obj/element_factory.h"
#include "obj/elements/bounds_collision_element.h"
#include "obj/elements/spherical_collision_volume.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "obj/partition.h"
#include "obj/partitionable_element.h"
#include "obj/static_partition_element.h"

namespace {

using Clock = std::chrono::steady_clock;

// frame_share divides the mean measured frame time by this, so a mean frame of 1.67 ms reports
// 0.1.
constexpr double kFrameSeconds = 1.0 / 60.0;
// Side of the square zone in world units: random_point draws x and z from 0 up to 200 in steps of
// 0.1, and the first marker's box spans exactly this square.
constexpr float kZoneSize = 200.0f;
// BM_CollideSphere cycles through this many query spheres, so iteration 70 reuses query 6.
constexpr int kQueries = 64;

// A partitionable element that stands still: the partition's other residents.
class MarkerElement : public Obj::PartitionableElement {
 public:
  // Computed once by the function-local static and reused by add_marker's CreateElement, matching
  // the name "marker" that register_types registers.
  static checksum32 s_Type() {
    static const checksum32 type = Crc::GenerateCRCFromString("marker");
    return type;
  }
  // Creation function handed to the factory in register_types.
  static Obj::Element* s_Create() { return new MarkerElement; }

  Obj::Element* Clone() const override { return nullptr; }
  checksum32 GetDerivedName() const override { return s_Type(); }
  bool ShouldCreatePartitionElement() const override { return true; }
  // Markers ask for a dynamic partition element, so they count among what the frame's partition
  // update checks even though their boxes never change.
  bool NeedsDynamicPartitionElement() const override { return true; }
  // The partition element tracks the address of `box`, so add_marker must set `box` before this
  // call and the element must not move afterwards.
  void InitializePartitionElement() override { PartitionElement()->SetTrackedBox(&box); }

  // Starts empty; add_marker overwrites it before the partition element starts tracking it.
  Gfx::Bbox box = Gfx::Bbox::Empty();
};

// Each coordinate is GetNumber(2000) times 0.1, so a draw of 1234 lands at 123.4; y is always 0.
Math::Vector random_point(Random::NumberGenerator& generator) {
  auto coordinate = [&] { return static_cast<float>(generator.GetNumber(static_cast<int>(kZoneSize) * 10)) * 0.1f; };
  // x is drawn into a local first because C++ leaves argument evaluation order unspecified, and
  // two coordinate() calls in one argument list could swap which draw becomes x and which becomes
  // z.
  const float x = coordinate();
  return Math::Vector(x, 0.0f, coordinate(), 1.0f);
}

// Cube of side 2 * half around the centre, so half 0.5 gives a unit cube spanning -0.5 to 0.5 in
// y.
Gfx::Bbox box_around(const Math::Vector& center, float half) {
  Gfx::Bbox box;
  box.min = Math::Vector(center.x - half, center.y - half, center.z - half, 1.0f);
  box.max = Math::Vector(center.x + half, center.y + half, center.z + half, 1.0f);
  return box;
}

// The engine's object side with one partitioned zone: the markers, the bounds objects (a
// volume of radius 1 each) and a frame that spans the zone.
class Scene {
 public:
  // Subsystems are set up before the code that uses them: memory first, then the factory and
  // object manager that register_types and new_object need, and the partition and collision
  // systems last. The element count works out as one zone marker, then the smaller markers, then
  // the bounds objects; for (100, 30) that is 1 + 69 + 30.
  Scene(int partition_elements, int bounds) {
    Mem::Settings settings;
    settings.main_size = Mem::kMainMemorySize;
    settings.debug_size = Mem::kDebugMemorySize;
    settings.alignment = 16;
    ready_ = Mem::Manager::Setup(&settings);
    // If memory setup fails, the constructor returns with ready_ false and builds nothing.
    if (!ready_) return;
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    register_types();
    Obj::PartitionSystem::Setup();
    Collision::Manager::Setup();
    Random::NumberGenerator generator(7);
    // Centre (100, 0, 100) with half 100 gives a box from 0 to 200 on x and z: the marker that
    // spans the zone.
    add_marker(box_around(Math::Vector(kZoneSize * 0.5f, 0.0f, kZoneSize * 0.5f, 1.0f), kZoneSize * 0.5f));
    // Starting at 1 counts the zone marker, so for (100, 30) this adds 69 small markers.
    for (int n = 1; n < partition_elements - bounds; ++n) add_marker(box_around(random_point(generator), 0.5f));
    for (int n = 0; n < bounds; ++n) add_bounds(random_point(generator));
    // Runs once, after every object has been added, so the partition is built over the whole
    // population.
    Obj::g_PartitionSystem->PartitionObjects(5, 5, nullptr);
    // add_bounds returns without recording anything on any failure, so a short bounds_ list shows
    // up here and the benchmarks skip the scene.
    ready_ = bounds_manager_ != nullptr && partition_manager_ != nullptr && Collision::g_Manager != nullptr &&
             static_cast<int>(bounds_.size()) == bounds;
  }
  // The memory manager is shut down last, after every subsystem that was set up on top of it.
  ~Scene() {
    Collision::Manager::Shutdown();
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    Obj::ElementFactory::Shutdown();
    Mem::Manager::Shutdown();
  }
  // A copy would shut down every subsystem a second time.
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  bool IsReady() const { return ready_; }

  // swing is 0.25 * (frame % 8), between 0 and 1.75; frame 11 gives 0.75. Each object is placed at
  // its home plus the swing, so positions repeat every 8 frames and never drift. The bounds
  // manager updates before the partition manager, so the partition checks the volumes at their new
  // places.
  void Frame(int frame) {
    const float swing = 0.25f * static_cast<float>(frame % 8);
    for (size_t n = 0; n < bounds_.size(); ++n) {
      Math::Vector position = homes_[n];
      position.x += swing;
      bounds_[n]->GetOwner()->SetWorldPos(position, true, false);
    }
    bounds_manager_->Update();
    partition_manager_->Update();
  }

  // Works on a copy of the query, so whatever CollideSphere does with its sphere argument leaves
  // the shared query untouched between iterations.
  int CollideThroughPartition(const Gfx::Sphere& query) {
    Gfx::Sphere sphere = query;
    Collision::ProcessData data;
    // Its count is compared with CollideWithEveryVolume's, which tests only the volumes, so the
    // two must count the same things.
    data.flags = Collision::ProcessData::kSkipGeometry;
    int count = 0;
    Collision::g_Manager->CollideSphere(sphere, 0, count, data);
    return count;
  }

  // The linear peer makes one SphereIntersects call per bounds volume and discards the depth and
  // contact point.
  int CollideWithEveryVolume(const Gfx::Sphere& query) const {
    int count = 0;
    for (Obj::BoundsCollisionElement* element : bounds_) {
      float depth = 0.0f;
      Math::Vector point;
      if (element->GetVolume()->SphereIntersects(query, depth, point)) ++count;
    }
    return count;
  }

 private:
  // Both managers are kept for Frame's Update calls. The marker capacity of 400 matches the
  // largest scene's element count.
  void register_types() {
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    bounds_manager_ = new Obj::BoundsCollisionElementManager(
        Obj::BoundsCollisionElementManager::kOrder, Obj::BoundsCollisionElement::kType,
        sizeof(Obj::BoundsCollisionElement), Obj::BoundsCollisionElementManager::kCount);
    factory.RegisterElementManager("bounds_collision", bounds_manager_, &Obj::BoundsCollisionElement::s_Create);
    partition_manager_ = new Obj::DynamicPartitionElementManager(
        Obj::DynamicPartitionElementManager::kOrder, Obj::DynamicPartitionElement::kType,
        sizeof(Obj::DynamicPartitionElement), Obj::DynamicPartitionElementManager::kCount);
    factory.RegisterElementManager("dynamic_partition", partition_manager_, &Obj::DynamicPartitionElement::s_Create);
    factory.RegisterElement("static_partition", &Obj::StaticPartitionElement::s_Create,
                            sizeof(Obj::StaticPartitionElement), Obj::StaticPartitionElement::kCount);
    factory.RegisterElement("marker", &MarkerElement::s_Create, sizeof(MarkerElement), 400);
  }

  // The id is taken before AddObject. If the manager rejects the object, it is deleted and nullptr
  // is returned.
  static Obj::Object* new_object(const Math::Vector& position) {
    auto* object = new Obj::Object;
    if (object == nullptr) return nullptr;
    object->SetId(Obj::g_Manager->TakeNextObjectId());
    object->SetWorldPos(position, true, false);
    if (!Obj::g_Manager->AddObject(object)) {
      delete object;
      return nullptr;
    }
    return object;
  }

  // The object stays at the origin because the tracked box is given in world space, independent of
  // the object's position.
  void add_marker(const Gfx::Bbox& box) {
    Obj::Object* object = new_object(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f));
    auto* element = static_cast<MarkerElement*>(Obj::g_ElementFactory->CreateElement(MarkerElement::s_Type(), {}));
    if (object == nullptr || element == nullptr) return;
    element->box = box;
    if (!object->AddElement(element)) {
      element->destroy();
      return;
    }
    element->InitializePartitionElement();
    Obj::g_PartitionSystem->AddObject(object);
  }

  // The order of steps is AddElement, InitializePartitionElement, PostAddSetup, then the
  // partition. Only elements that made it through are recorded, and homes_ stays index-aligned
  // with bounds_.
  void add_bounds(const Math::Vector& position) {
    Obj::Object* object = new_object(position);
    auto* element = static_cast<Obj::BoundsCollisionElement*>(
        Obj::g_ElementFactory->CreateElement(Obj::BoundsCollisionElement::kType, {}));
    if (object == nullptr || element == nullptr) return;
    // A sphere of radius 1 centred on the object's own origin.
    element->SetVolume(new Obj::SphericalCollisionVolume(Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), 1.0f));
    if (!object->AddElement(element)) {
      element->destroy();
      return;
    }
    element->InitializePartitionElement();
    element->PostAddSetup();
    Obj::g_PartitionSystem->AddObject(object);
    bounds_.push_back(element);
    homes_.push_back(position);
  }

  bool ready_ = false;
  Obj::BoundsCollisionElementManager* bounds_manager_ = nullptr;
  Obj::DynamicPartitionElementManager* partition_manager_ = nullptr;
  std::vector<Obj::BoundsCollisionElement*> bounds_;
  // Start positions, indexed like bounds_; Frame offsets from these so that motion never
  // accumulates.
  std::vector<Math::Vector> homes_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// range(0) is the total number of partition elements and range(1) the number of bounds objects.
// Each frame is timed with the benchmark's own clock and averaged; a 0.5 ms mean gives a
// frame_share of 0.03.
void BM_BoundsFrame(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!scene.IsReady()) {
    state.SkipWithError("the scene could not be built");
    return;
  }
  // Keeps counting across iterations, so the swing cycles through all eight offsets.
  int frame = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    scene.Frame(frame++);
    seconds += seconds_since(start);
  }
  state.counters["frame_share"] = seconds / static_cast<double>(state.iterations()) / kFrameSeconds;
}
BENCHMARK(BM_BoundsFrame)->Args({100, 30})->Args({400, 100})->Unit(benchmark::kMicrosecond);

// The scene has four elements per bounds volume: for 30 bounds that is 120 elements, 90 of them
// markers.
void BM_CollideSphere(benchmark::State& state) {
  const int bounds = static_cast<int>(state.range(0));
  Scene scene(bounds * 4, bounds);
  if (!scene.IsReady()) {
    state.SkipWithError("the scene could not be built");
    return;
  }
  // A fixed seed keeps the query centres identical from run to run.
  Random::NumberGenerator generator(11);
  std::vector<Gfx::Sphere> queries;
  for (int n = 0; n < kQueries; ++n) {
    Gfx::Sphere query{random_point(generator)};
    // Queries of radius 4 against volumes of radius 1.
    query.SetRadius(4.0f);
    queries.push_back(query);
  }
  double partition_seconds = 0.0;
  double peer_seconds = 0.0;
  int64_t hits = 0;
  int64_t peer_hits = 0;
  size_t next = 0;
  for (auto _ : state) {
    // Cycles through the 64 queries; both methods get the same query within an iteration.
    const Gfx::Sphere& query = queries[next++ % queries.size()];
    Clock::time_point start = Clock::now();
    hits += scene.CollideThroughPartition(query);
    partition_seconds += seconds_since(start);
    start = Clock::now();
    peer_hits += scene.CollideWithEveryVolume(query);
    peer_seconds += seconds_since(start);
  }
  // Totals are compared over the whole run. On a mismatch the error is set, but the counters below
  // are still written.
  if (hits != peer_hits) state.SkipWithError("the partition and the peer disagree");
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["partition_us"] = partition_seconds / iterations * 1e6;
  state.counters["every_volume_us"] = peer_seconds / iterations * 1e6;
  // Reports 0 rather than dividing when the partition time is zero.
  state.counters["every_volume_ratio"] = partition_seconds > 0.0 ? peer_seconds / partition_seconds : 0.0;
  // Mean hits per query.
  state.counters["hits"] = static_cast<double>(hits) / iterations;
}
BENCHMARK(BM_CollideSphere)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
