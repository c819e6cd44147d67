/*
 * Checks the bounds collision element end to end. It builds the collision volume from a
 * description (shape, offset, extents, radius and option keys), sizes it from a model instance
 * when asked, and files it in the partition zone where region queries find it. It keeps the volume
 * placed as its object moves, and answers sphere queries through the collision manager and its own
 * Collide. Elements made with Make stand alone and are destroyed by the test; elements made with
 * Place belong to filed objects.
 */
#include "obj/elements/bounds_collision_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/math.h"
#include "obj/base_partition_element.h"
#include "obj/collision_manager.h"
#include "obj/dynamic_partition_element.h"
#include "obj/element_factory.h"
#include "obj/elements/box_collision_volume.h"
#include "obj/elements/obox_collision_volume.h"
#include "obj/elements/spherical_collision_volume.h"
#include "obj/game_message.h"
#include "obj/manager.h"
#include "obj/partition.h"
#include "tests/obj/element_doubles.h"
#include "tests/obj/partition_fixture.h"
#include "tests/support/math_expect.h"
#include "tests/support/script_desc.h"
#include "tests/support/script_host.h"
#include "tests/support/scripted_instance.h"
#include "tests/support/vm_output.h"

namespace ObjTest {
namespace {

using Collision::CollisionData;
using Collision::ProcessData;
using Obj::BoundsCollisionElement;
using Support::Desc;
using Support::ExpectNear3;
using Support::P;

// Bounds elements on the script host (their descriptions are script structs), with the
// real managers of their type and of dynamic partition elements, a zone of 10 x 10 cells
// over (-50, -50)-(50, 50) and the collision manager.
class BoundsCollisionTest : public Support::ScriptHostTest, public PartitionScene {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    // A counting thread module is written before Boot so the host has the thread script it loads.
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
    ASSERT_TRUE(Boot());
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
    Obj::ElementFactory& factory = *Obj::g_ElementFactory;
    // Each manager is given its update order, element type, element size and capacity, then
    // registered with the factory under its description key.
    bounds_manager_ = new Obj::BoundsCollisionElementManager(
        Obj::BoundsCollisionElementManager::kOrder, BoundsCollisionElement::kType, sizeof(BoundsCollisionElement),
        Obj::BoundsCollisionElementManager::kCount);
    ASSERT_TRUE(factory.RegisterElementManager("bounds_collision", bounds_manager_, &BoundsCollisionElement::s_Create));
    partition_manager_ = new Obj::DynamicPartitionElementManager(
        Obj::DynamicPartitionElementManager::kOrder, Obj::DynamicPartitionElement::kType,
        sizeof(Obj::DynamicPartitionElement), Obj::DynamicPartitionElementManager::kCount);
    ASSERT_TRUE(factory.RegisterElementManager("dynamic_partition", partition_manager_,
                                               &Obj::DynamicPartitionElement::s_Create));
    RegisterPartitionTypes(64);
    // Test doubles stand in for the instance and trigger elements so tests can set what an
    // instance shows and see who touched a trigger.
    factory.RegisterElement("static_instance", [] { return static_cast<Obj::Element*>(new TestInstanceElement); },
                            sizeof(TestInstanceElement), 16);
    factory.RegisterElement("trigger", [] { return static_cast<Obj::Element*>(new TouchedTrigger); },
                            sizeof(TouchedTrigger), 16);
    Obj::PartitionSystem::Setup();
    AddBoxObject(Box(-50, -50, 50, 50));
    System().PartitionObjects(5, 5, nullptr);
    ASSERT_TRUE(Collision::Manager::Setup());
  }
  void TearDown() override {
    // Shuts down the collision manager first and the factory last. The fixture's instances are
    // dropped only after the systems that could refer to them are gone.
    Collision::Manager::Shutdown();
    Obj::Manager::Shutdown();
    Obj::PartitionSystem::Shutdown();
    Obj::ElementFactory::Shutdown();
    instances_.clear();
    Support::ScriptHostTest::TearDown();
  }

  // The element is made from its description without an owner object, and the caller destroys it.
  static BoundsCollisionElement* Make(const Desc& description) {
    return static_cast<BoundsCollisionElement*>(
        Obj::g_ElementFactory->CreateElement(BoundsCollisionElement::kType, description));
  }
  // An instance the test bounds.
  Support::ScriptedInstance& Instance(const Gfx::Bbox& box, const Gfx::Sphere& sphere) {
    instances_.push_back(std::make_unique<Support::ScriptedInstance>());
    return instances_.back()->Bound(box, sphere);
  }

  // An object at the position built the way object creation builds one: its instance
  // element (when `shown` is given, showing it; `shown` null with `instance_element` set
  // gives one that shows nothing), then the bounds element of the description, each
  // added, the set-up run, and the object filed. Null when the description is refused.
  static BoundsCollisionElement* Place(const Desc& description, const Math::Vector& position,
                                       Gfx::Instance* shown = nullptr, bool instance_element = false) {
    Obj::Object* object = MakeObject();
    object->SetWorldPos(position, true, false);
    // As in object creation, the instance element is added before the bounds element, so it is
    // already on the object when the bounds element's PostAddSetup runs.
    if (shown != nullptr || instance_element) {
      auto* element = static_cast<TestInstanceElement*>(
          Obj::g_ElementFactory->CreateElement(TestInstanceElement::kType, {}));
      element->instance = shown;
      if (shown != nullptr) element->box = shown->GetBoundingBox();
      EXPECT_TRUE(object->AddElement(element));
      element->InitializePartitionElement();
    }
    BoundsCollisionElement* bounds = Make(description);
    // A refused description returns before anything is added, and the object is never filed.
    if (bounds == nullptr) return nullptr;
    EXPECT_TRUE(object->AddElement(bounds));
    bounds->InitializePartitionElement();
    bounds->PostAddSetup();
    System().AddObject(object);
    return bounds;
  }

  static Desc Sphere(float radius) { return Desc().Ident("shape", "sphere").Number("radius", radius); }
  static Gfx::Sphere Query(const Math::Vector& center, float radius) {
    Gfx::Sphere sphere{center};
    sphere.SetRadius(radius);
    return sphere;
  }
  // Gathers the bounds elements whose filing meets a box around a sphere of the given reach.
  static std::vector<Obj::Element*> BoundsAround(const Math::Vector& center, float reach) {
    Gfx::Bbox region;
    region.BoundSphere(Query(center, reach));
    Tsk::ProcessList<Obj::Element> found(16);
    System().GatherElementsInRegion(&region, &found, BoundsCollisionElement::kType);
    std::vector<Obj::Element*> elements;
    for (int n = 0; n < found.GetCount(); ++n) elements.push_back(found.Get(n));
    return elements;
  }
  // Runs a sphere query through the collision manager, filling data's results and returning the
  // hit count.
  static int Hits(const Math::Vector& center, float radius, ProcessData& data) {
    Gfx::Sphere sphere = Query(center, radius);
    int count = 0;
    Collision::g_Manager->CollideSphere(sphere, 0, count, data);
    return count;
  }

  Obj::BoundsCollisionElementManager* bounds_manager_ = nullptr;
  Obj::DynamicPartitionElementManager* partition_manager_ = nullptr;
  std::vector<std::unique_ptr<Support::ScriptedInstance>> instances_;
};

template <class T>
T* VolumeOf(const BoundsCollisionElement* element) {
  // Null when there is no element or the volume is of another type, so a wrong shape fails the
  // ASSERT_NE that follows instead of crashing.
  return element != nullptr ? dynamic_cast<T*>(element->GetVolume()) : nullptr;
}

// ---- Keys ---------------------------------------------------------------------------------

TEST_F(BoundsCollisionTest, WithoutAShapeItIsATinySphereAtTheOriginWhateverTheOffset) {
  // Passing "box" as a string rather than an identifier counts as no shape, and the offset is
  // dropped in every case, giving a radius of 0.01 as a float.
  for (const Desc& description : {Desc(), Desc().Numbers("offset", {1, 2, 3}), Desc().String("shape", "box")}) {
    BoundsCollisionElement* element = Make(description);
    auto* sphere = VolumeOf<Obj::SphericalCollisionVolume>(element);
    ASSERT_NE(sphere, nullptr);
    ExpectNear3(sphere->GetOffset(), P(0, 0, 0));
    EXPECT_EQ(sphere->GetRadius(), 0.009999999776482582f);
    element->destroy();
  }
}

TEST_F(BoundsCollisionTest, EachShapeBuildsItsVolumeAroundTheOffset) {
  for (const char* name : {"box", "aabox"}) {
    BoundsCollisionElement* element =
        Make(Desc().Ident("shape", name).Numbers("offset", {1, 2}).Numbers("extents", {1, 2, 3}));
    auto* box = VolumeOf<Obj::BoxCollisionVolume>(element);
    ASSERT_NE(box, nullptr) << name;
    // With the missing z of the offset (1, 2) taken as 0, box and aabox span offset minus extents
    // to offset plus extents: (0, 0, -3) to (2, 4, 3).
    ExpectNear3(box->GetLocalBox().min, P(0, 0, -3));
    ExpectNear3(box->GetLocalBox().max, P(2, 4, 3));
    element->destroy();
  }
  BoundsCollisionElement* element =
      Make(Desc().Ident("shape", "obox").Numbers("offset", {1, 2, 3}).Numbers("extents", {4, 5, 6}));
  auto* obox = VolumeOf<Obj::OBoxCollisionVolume>(element);
  ASSERT_NE(obox, nullptr);
  // The oriented box keeps its offset and extents as given instead of folding them into corners.
  ExpectNear3(obox->GetOffset(), P(1, 2, 3));
  ExpectNear3(obox->GetExtents(), P(4, 5, 6));
  element->destroy();
  element = Make(Sphere(2.5f).Numbers("offset", {0, 1, 0}));
  ASSERT_NE(VolumeOf<Obj::SphericalCollisionVolume>(element), nullptr);
  EXPECT_FLOAT_EQ(VolumeOf<Obj::SphericalCollisionVolume>(element)->GetRadius(), 2.5f);
  ExpectNear3(element->GetVolume()->GetOffset(), P(0, 1, 0));
  element->destroy();
}

TEST_F(BoundsCollisionTest, OptionKeysSetTheirBitsAndMistypedKeysCountAsAbsent) {
  BoundsCollisionElement* element = Make(Desc()
                                             .Bool("non_collidable", true)
                                             .Bool("trigger", false)
                                             .Bool("stopped", true)
                                             .String("init_from_instance", "yes")
                                             .Ident("shape", "sphere")
                                             .String("radius", "3"));
  ASSERT_NE(element, nullptr);
  // Only the true booleans set bits. trigger false leaves its bit clear, and init_from_instance
  // given as a string counts as absent. A string radius also counts as absent, leaving a radius of
  // 0.
  EXPECT_EQ(element->GetOptions(), BoundsCollisionElement::kNonCollidable | BoundsCollisionElement::kStopped);
  EXPECT_TRUE(element->IsStopped());
  EXPECT_EQ(VolumeOf<Obj::SphericalCollisionVolume>(element)->GetRadius(), 0.0f);
  element->destroy();
}

TEST_F(BoundsCollisionTest, AnUnknownShapeOrABadSizeOrOffsetRefusesTheElement) {
  EXPECT_EQ(Make(Desc().Ident("shape", "capsule")), nullptr);
  struct Bad {
    Desc description;
    const char* key;
  };
  // Negative, infinite or NaN sizes and offsets are each refused. Each refusal prints exactly one
  // VM line naming the bad key in quotes.
  const float nan = std::nanf("");
  const std::vector<Bad> bad = {
      {Sphere(-1.0f), "radius"},
      {Sphere(INFINITY), "radius"},
      {Desc().Ident("shape", "box").Numbers("extents", {1, -2, 1}), "extents"},
      {Desc().Ident("shape", "obox").Numbers("extents", {1, 1, nan}), "extents"},
      {Sphere(1.0f).Numbers("offset", {0, INFINITY, 0}), "offset"},
      {Desc().Numbers("offset", {nan}), "offset"},
  };
  for (const Bad& entry : bad) {
    // The output is captured per entry, so each check sees only that Make's message.
    Support::VmCapturedOutput output;
    EXPECT_EQ(Make(entry.description), nullptr) << entry.key;
    ASSERT_EQ(output.Texts().size(), 1u) << entry.key;
    EXPECT_NE(output.Texts()[0].find(std::string("\"") + entry.key + "\""), std::string::npos) << output.Joined();
  }
  // Sized from the model, the described size is not read.
  BoundsCollisionElement* element = Make(Sphere(-1.0f).Bool("init_from_instance", true));
  EXPECT_NE(element, nullptr);
  element->destroy();
}

// ---- Sizing from the model ------------------------------------------------------------------

TEST_F(BoundsCollisionTest, SizedFromTheInstanceTheSphereIgnoresItsRadius) {
  Support::ScriptedInstance& model = Instance(Box(8, -2, 12, 2, -1, 3), Query(P(10, 1, 0), 2.0f));
  // The radius of 7 is ignored. The sphere takes the model's radius 2 and its center (10, 1, 0),
  // and the tracked box reaches the model box's corner (12, 3, 2).
  BoundsCollisionElement* element =
      Place(Sphere(7.0f).Bool("init_from_instance", true), P(10, 0, 0), &model);
  auto* sphere = VolumeOf<Obj::SphericalCollisionVolume>(element);
  ASSERT_NE(sphere, nullptr);
  EXPECT_FLOAT_EQ(sphere->GetRadius(), 2.0f);
  ExpectNear3(sphere->GetSphere().center, P(10, 1, 0));
  ExpectNear3(element->PartitionElement()->GetTrackedBox()->max, P(12, 3, 2));
  EXPECT_EQ(BoundsAround(P(10, 2.5f, 0), 0.1f).size(), 1u);
}

TEST_F(BoundsCollisionTest, WithoutAnInstanceOrARenderInstanceTheDescribedSizeStays) {
  // This object has no instance element, so the described extents of 1 stay and the box reaches
  // (1, 1, 1).
  BoundsCollisionElement* lonely = Place(Desc().Ident("shape", "box").Numbers("extents", {1, 1, 1}), P(0, 0, 0));
  ASSERT_NE(lonely, nullptr);
  BoundsCollisionElement* blank =
      Place(Desc().Ident("shape", "box").Bool("init_from_instance", true), P(20, 0, 0), nullptr, true);
  ASSERT_NE(blank, nullptr);
  ExpectNear3(VolumeOf<Obj::BoxCollisionVolume>(lonely)->GetBbox().max, P(1, 1, 1));
  // The blank instance element shows nothing, so sizing from the instance changes nothing. With no
  // extents given, the box collapses to its position (20, 0, 0).
  ExpectNear3(VolumeOf<Obj::BoxCollisionVolume>(blank)->GetBbox().max, P(20, 0, 0));
}

// A volume-less element is left without collision: never filed or checked, found by no
// query, and Collide finds nothing.
TEST_F(BoundsCollisionTest, AnElementWithoutAVolumeIsLeftWithoutCollision) {
  Support::ScriptedInstance& model = Instance(Box(-1, -1, 1, 1), Query(P(0, 0, 0), 1.0f));
  BoundsCollisionElement* element = Place(Desc().Bool("init_from_instance", true), P(0, 0, 0), &model);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetVolume(), nullptr);
  EXPECT_EQ(element->PartitionElement()->GetTrackedBox(), nullptr);
  EXPECT_FALSE(element->PartitionElement()->IsContained());
  // Neither manager update nor a transform message gives a volume-less element a volume or a
  // filing.
  bounds_manager_->Update();
  partition_manager_->Update();
  Obj::NullGameMessage moved(Obj::Message::kTransformChanged);
  element->GetOwner()->Notify(moved, false);
  EXPECT_TRUE(BoundsAround(P(0, 0, 0), 5.0f).empty());
  ProcessData data;
  EXPECT_EQ(Hits(P(0, 0, 0), 5.0f, data), 0);
  // Collide returns true even with a callback that refuses, because nothing is found to refuse.
  EXPECT_TRUE(element->Collide(0, data, [](CollisionData*, int, Obj::CollisionVolume*, ProcessData&) { return false; }));
}

// ---- Placing and filing ------------------------------------------------------------------

TEST_F(BoundsCollisionTest, ObjectCreationFilesTheVolumeWhereRegionQueriesFindIt) {
  // A description with pos and an elements struct builds the object and its bounds element, and
  // AddObject files it where a query at (0, 0, 8) finds it.
  Obj::Object* bumper = Obj::g_Manager->CreateObject(
      Desc().Numbers("pos", {0, 0, 8}).Struct("elements", Desc().Struct("bounds_collision", Sphere(1.0f))));
  ASSERT_NE(bumper, nullptr);
  System().AddObject(bumper);
  const std::vector<Obj::Element*> near = BoundsAround(P(0, 0, 8), 2.0f);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0]->GetOwner(), bumper);
  EXPECT_TRUE(BoundsAround(P(50, 0, 50), 2.0f).empty());
}

TEST_F(BoundsCollisionTest, ItsManagersFollowTheObjectAndAMoveMessagePlacesItAtOnce) {
  BoundsCollisionElement* element = Place(Sphere(1.0f), P(10, 0, 0));
  auto* sphere = VolumeOf<Obj::SphericalCollisionVolume>(element);
  Obj::Object& object = *element->GetOwner();
  // Setting the position alone leaves the sphere where it was. The bounds manager's Update moves
  // it, and the partition manager's Update refiles it so the old place is empty.
  object.SetWorldPos(P(30, 0, 30), true, false);
  ExpectNear3(sphere->GetSphere().center, P(10, 0, 0));
  bounds_manager_->Update();
  ExpectNear3(sphere->GetSphere().center, P(30, 0, 30));
  partition_manager_->Update();
  EXPECT_EQ(BoundsAround(P(30, 0, 30), 1.0f).size(), 1u);
  EXPECT_TRUE(BoundsAround(P(10, 0, 0), 1.0f).empty());

  object.SetWorldPos(P(-20, 0, 0), true, false);
  Obj::NullGameMessage moved(Obj::Message::kTransformChanged);
  // A transform-changed message moves the sphere at once, with no manager update.
  object.Notify(moved, false);
  ExpectNear3(sphere->GetSphere().center, P(-20, 0, 0));
}

TEST_F(BoundsCollisionTest, ThePartitionElementStopsTrackingTheVolumeBeforeItGoes) {
  BoundsCollisionElement* element = Place(Sphere(1.0f), P(10, 0, 0));
  Spt::Ref<Obj::BasePartitionElement> held = element->PartitionElement();
  ASSERT_NE(held->GetTrackedBox(), nullptr);
  // Replacing the volume points the tracked box at the new volume's partition box. Removing the
  // element clears it, while the held reference keeps the partition element alive to check.
  element->SetVolume(new Obj::SphericalCollisionVolume(P(0, 0, 0), 2.0f));
  EXPECT_EQ(held->GetTrackedBox(), &element->GetVolume()->GetPartitionBox());
  element->RemoveAndDestroy();
  EXPECT_EQ(held->GetTrackedBox(), nullptr);
}

TEST_F(BoundsCollisionTest, ACloneCopiesTheOptionsAndTheVolume) {
  // The clone's options hold just the trigger bit. Its volume is its own, with the same center
  // (10, 0, 0) and radius 1.5.
  BoundsCollisionElement* element = Place(Sphere(1.5f).Bool("trigger", true), P(10, 0, 0));
  auto* copy = static_cast<BoundsCollisionElement*>(element->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDerivedName(), BoundsCollisionElement::kType);
  EXPECT_EQ(copy->GetOptions(), BoundsCollisionElement::kTrigger);
  ASSERT_NE(copy->GetVolume(), element->GetVolume());
  auto* sphere = VolumeOf<Obj::SphericalCollisionVolume>(copy);
  ASSERT_NE(sphere, nullptr);
  ExpectNear3(sphere->GetSphere().center, P(10, 0, 0));
  EXPECT_FLOAT_EQ(sphere->GetRadius(), 1.5f);
  copy->destroy();
}

// ---- Through the collision manager -----------------------------------------------------------

TEST_F(BoundsCollisionTest, SphereQueriesRecordTheVolumesContact) {
  BoundsCollisionElement* element = Place(Sphere(1.0f), P(10, 0, 0));
  ProcessData data;
  // Spheres of radius 1 at x = 10 and x = 11.5 overlap by 1 + 1 - 1.5 = 0.5. The contact point
  // lies on the volume's surface at x = 11, with normal +x. At 12.5 the centers are 2.5 apart and
  // nothing is hit; at 12 they touch with depth 0.
  ASSERT_EQ(Hits(P(11.5f, 0, 0), 1.0f, data), 1);
  const CollisionData& record = data.results[0];
  EXPECT_EQ(record.object, element->GetOwner());
  EXPECT_NEAR(record.depth, 0.5f, 1e-5f);
  ExpectNear3(record.point, P(11, 0, 0));
  ExpectNear3(record.normal, Math::Vector(1, 0, 0, 0), 1e-4f);
  EXPECT_EQ(Hits(P(12.5f, 0, 0), 1.0f, data), 0);
  ASSERT_EQ(Hits(P(12, 0, 0), 1.0f, data), 1);
  EXPECT_NEAR(data.results[0].depth, 0.0f, 1e-5f);
}

TEST_F(BoundsCollisionTest, StoppedElementsAreSkippedAtOnceAndUnaskedTriggersStaySilent) {
  // The stopped element is never hit. The trigger volume adds no hit either, and its trigger hears
  // of the touch only when the query's flags include kNotifyTriggers.
  Place(Sphere(1.0f).Bool("stopped", true), P(10, 0, 0));
  BoundsCollisionElement* trigger_volume = Place(Sphere(1.0f).Bool("trigger", true), P(20, 0, 0));
  auto* trigger = static_cast<TouchedTrigger*>(Obj::g_ElementFactory->CreateElement(Obj::TriggerElement::kType, {}));
  ASSERT_TRUE(trigger_volume->GetOwner()->AddElement(trigger));
  ProcessData data;
  EXPECT_EQ(Hits(P(10, 0, 0), 1.0f, data), 0);
  EXPECT_EQ(Hits(P(20, 0, 0), 1.0f, data), 0);
  EXPECT_TRUE(trigger->touched_by.empty());
  data.flags = ProcessData::kNotifyTriggers;
  EXPECT_EQ(Hits(P(20, 0, 0), 1.0f, data), 0);
  EXPECT_EQ(trigger->touched_by.size(), 1u);
}

// A collision callback that refuses every batch of results.
bool s_refuse(CollisionData*, int, Obj::CollisionVolume*, ProcessData&) { return false; }

TEST_F(BoundsCollisionTest, CollideAnswersTheCallbackOnlyForRecordsOfOtherObjects) {
  BoundsCollisionElement* mover = Place(Sphere(1.0f), P(0, 0, 0));
  ProcessData data;
  // Alone: its own bounds are skipped, so nothing is found.
  EXPECT_TRUE(mover->Collide(0, data, &s_refuse));
  EXPECT_EQ(data.self, mover->GetOwner());
  EXPECT_TRUE(mover->Collide(0, data, nullptr));

  BoundsCollisionElement* wall = Place(Sphere(1.0f), P(1.5f, 0, 0));
  // With a wall 1.5 away, a null callback still gives true. The refusing callback makes Collide
  // false, and a counting callback sees only the wall's object.
  EXPECT_TRUE(mover->Collide(0, data, nullptr));
  EXPECT_FALSE(mover->Collide(0, data, &s_refuse));
  // Static because a lambda passed as a plain function pointer cannot capture.
  static std::vector<Obj::Object*> s_seen;
  s_seen.clear();
  EXPECT_TRUE(mover->Collide(0, data, [](CollisionData* results, int count, Obj::CollisionVolume*, ProcessData&) {
    for (int n = 0; n < count; ++n) s_seen.push_back(results[n].object);
    return true;
  }));
  EXPECT_EQ(s_seen, std::vector<Obj::Object*>{wall->GetOwner()});

  // A box runs no query of its own.
  BoundsCollisionElement* crate = Place(Desc().Ident("shape", "box").Numbers("extents", {1, 1, 1}), P(0, 0, 1));
  // The box element runs no query of its own, so its Collide returns true even with the refusing
  // callback.
  EXPECT_TRUE(crate->Collide(0, data, &s_refuse));
}

}  // namespace
}  // namespace ObjTest
