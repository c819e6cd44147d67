/*
 * Tests of the collision manager's geometry, bounds and combined queries, run against objects
 * built by the collision fixture. Each test builds solids, bounds volumes and triggers, then
 * issues a line, sphere, capsule or box query through Manager(). It checks the count, the returned
 * records and the global s_last_collision_count. The returned pointer is the manager's own results
 * buffer, so a later query can overwrite or clear what an earlier one returned. One ProcessData is
 * often reused across several queries in a test, so flags and masks persist until reassigned.
 */
#include <gtest/gtest.h>

#include <vector>

#include "obj/collision_manager.h"
#include "obj/simple_collision_manager.h"
#include "tests/obj/collision_fixture.h"

namespace ObjTest {
namespace {

using Collision::CollisionData;
using Collision::ProcessData;
using Support::P;
using Support::ScriptedInstance;

// Face flag value that marks a contact's face as a trigger face; the tests expect such a face to
// go to the owner's trigger and never become a record.
constexpr int16_t kTriggerFace = 0x80;

// Query helpers that build the shape and forward it to the manager with 0 as the second argument,
// plus exact record comparison for checks that a record was left untouched.
class CollisionTest : public CollisionFixture {
 protected:
  // A line along x through every cube, at y = z = 2.
  CollisionData* LineAcross(ProcessData& data, int& count, float length = 100.0f) {
    // The line starts at x = -1, just before cube 0 (x 0..5), and runs at y = z = 2 through the
    // middle of every cube it reaches; with the default length it passes cubes 0, 1 and 2 used by
    // the tests.
    Gfx::Line line = Line(P(-1, 2, 2), P(length, 2, 2));
    return Manager().GeomCollideLine(line, 0, count, data);
  }
  CollisionData* SphereAt(const Math::Vector& centre, float radius, ProcessData& data, int& count) {
    Gfx::Sphere sphere = Sphere(centre, radius);
    return Manager().GeomCollideSphere(sphere, 0, count, data);
  }
  // Exact comparison including w, with no tolerance, because the tests using it check that a
  // record is bit-for-bit unchanged or still zero.
  static bool Same(const Math::Vector& a, const Math::Vector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
  static bool Same(const CollisionData& a, const CollisionData& b) {
    return Same(a.point, b.point) && Same(a.normal, b.normal) && a.depth == b.depth && a.object == b.object &&
           Same(a.vertex[0], b.vertex[0]) && Same(a.vertex[1], b.vertex[1]) && Same(a.vertex[2], b.vertex[2]) &&
           a.face_normal.x == b.face_normal.x && a.face_normal.y == b.face_normal.y &&
           a.face_normal.z == b.face_normal.z && a.face_flags == b.face_flags;
  }
  // A record counts as zero only if every compared field equals that of a value-initialised
  // CollisionData.
  static bool IsZero(const CollisionData& record) { return Same(record, CollisionData{}); }
};

// ---- The query frame --------------------------------------------------------------------

TEST_F(CollisionTest, AQueryThatTouchesNothingReportsNoneAndZeroesThePreviousRecords) {
  // A first hit gives the following empty query a previous record to clear.
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 2.0f));
  ProcessData data;
  // Starting at -1 proves the query writes the count rather than leaving it.
  int count = -1;
  CollisionData* records = LineAcross(data, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records, Manager().GetResults());
  EXPECT_EQ(Collision::s_last_collision_count, 1);
  // Far outside the fixture's grid box (x and y -10..200, z -10..10), so no element can be
  // reached.
  Gfx::Line away = Line(P(500, 500, 500), P(600, 500, 500));
  records = Manager().GeomCollideLine(away, 0, count, data);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(data.count, 0);
  EXPECT_EQ(Collision::s_last_collision_count, 0);
  // A geometry line query with no hits zeroes record 0, unlike the bounds and box queries tested
  // further down, which leave it as it was.
  EXPECT_TRUE(IsZero(records[0]));
}

TEST_F(CollisionTest, ALineHitIsRecordedInWorldSpaceWithItsLengthLessTheScaledDistanceAsDepth) {
  // Scale by 2 and move +10 on x, so the model point (1, 1, 1) lands at (12, 2, 2) and the face
  // corners (0,0,0), (1,0,0), (0,0,1) land at (10,0,0), (12,0,0), (10,0,2).
  Math::Matrix world;
  world[0] = Math::Vector(2, 0, 0, 0);
  world[1] = Math::Vector(0, 2, 0, 0);
  world[2] = Math::Vector(0, 0, 2, 0);
  world[3] = Math::Vector(10, 0, 0, 1);
  ScriptedInstance& solid = Solid(Box(0, 0, 30, 30, 0, 30), 0, world);
  ScriptedInstance::Contact contact = Contact(P(1, 1, 1), 3.0f);
  contact.face.flags = 0x11;
  solid.Answer(contact);
  // The instance's scale multiplies the contact distance, so depth = line length 20 minus 3 * 2 =
  // 14.
  solid.scale = 2.0f;
  ProcessData data;
  // The face mask is expected to reach the instance unchanged as its filter.
  data.face_mask = 0x40;
  int count = 0;
  Gfx::Line line = Line(P(0, 2, 2), P(20, 2, 2));
  const CollisionData& hit = Manager().GeomCollideLine(line, 0, count, data)[0];
  ASSERT_EQ(count, 1);
  EXPECT_EQ(solid.last_filter, 0x40);
  EXPECT_FALSE(solid.last_first_hit_only);
  Support::ExpectNear3(hit.point, P(12, 2, 2));
  Support::ExpectNear3(hit.normal, Math::Vector(0, 1, 0, 0), 1e-3f);
  EXPECT_FLOAT_EQ(hit.depth, 20.0f - 3.0f * 2.0f);
  EXPECT_EQ(hit.object, OwnerOf(solid));
  Support::ExpectNear3(hit.vertex[0], P(10, 0, 0));
  Support::ExpectNear3(hit.vertex[1], P(12, 0, 0));
  Support::ExpectNear3(hit.vertex[2], P(10, 0, 2));
  EXPECT_NEAR(hit.face_normal.y, 1.0f, 1e-3f);
  EXPECT_EQ(hit.face_flags, 0x11);
}

TEST_F(CollisionTest, ALineWhoseEndPointsShareCoordinatesStillFindsGeometry) {
  ScriptedInstance& solid = Solid(Box(0, 0, 10, 10, 2, 3));
  solid.Answer(Contact(P(1, 2, 2), 1.0f));
  ProcessData data;
  int count = 0;
  Gfx::Line flat = Line(P(0, 2, 2), P(10, 2, 2));  // y and z agree
  Manager().GeomCollideLine(flat, 0, count, data);
  EXPECT_EQ(count, 1);
}

TEST_F(CollisionTest, FirstHitOnlyRecordsOneAndTellsTheInstance) {
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 2.0f));
  Solid(Cube(1)).Answer(Contact(P(11, 2, 2), 12.0f));
  ProcessData data;
  // Two cubes would each hit; with first-hit-only exactly one record must come back.
  data.flags = ProcessData::kFirstHitOnly;
  int count = 0;
  LineAcross(data, count);
  EXPECT_EQ(count, 1);
  // Only instances that were actually asked are checked, because the query may stop before
  // reaching the others.
  for (const auto& instance : instances_) {
    if (instance->queries > 0) {
      EXPECT_TRUE(instance->last_first_hit_only);
    }
  }
}

// Thirty-three elements all hit, but line and sphere queries both stop at 32 records, and the
// global count reports the capped number.
TEST_F(CollisionTest, ThirtyThreeTouchingElementsGiveThirtyTwoRecords) {
  for (int n = 0; n < 33; ++n) Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 1.0f));
  ProcessData data;
  int count = 0;
  LineAcross(data, count);
  EXPECT_EQ(count, 32);
  SphereAt(P(2, 2, 2), 1.0f, data, count);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(Collision::s_last_collision_count, 32);
}

TEST_F(CollisionTest, ALineCountingOnlyCountsItsHitsAndWritesNoRecordField) {
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 1.0f));
  Solid(Cube(1)).Answer(Contact(P(11, 2, 2), 11.0f));
  ProcessData data;
  // For a line, count-only means the hits are counted but no record field is written, so both
  // records stay zero.
  data.flags = ProcessData::kCountOnly;
  int count = 0;
  const CollisionData* records = LineAcross(data, count);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(IsZero(records[0]));
  EXPECT_TRUE(IsZero(records[1]));
}

// ---- Filters ----------------------------------------------------------------------------

struct MaskCase {
  // Required group bits: the owner needs at least one of them.
  uint32_t include;
  // Rejecting group bits: any overlap with the owner's groups drops it.
  uint32_t exclude;
  // The owner's group mask, set on the solid through Solid().
  uint8_t groups;
  // Number of records the line should produce against the single solid.
  int expected;
};

class CollisionMasks : public CollisionTest, public testing::WithParamInterface<MaskCase> {};

TEST_P(CollisionMasks, IncludeAndExcludeTestTheOwnersGroupMask) {
  const MaskCase& c = GetParam();
  Solid(Cube(0), c.groups).Answer(Contact(P(1, 2, 2), 1.0f));
  ProcessData data;
  data.include_mask = c.include;
  data.exclude_mask = c.exclude;
  int count = 0;
  LineAcross(data, count);
  EXPECT_EQ(count, c.expected);
}

// Include 0 admits nothing, while all-ones admits even an owner with no groups; 0x02 admits groups
// 0x03 but not 0x01; 0x102 over groups 0 admits nothing; exclude 0x04 drops groups 0x05 through
// bit 2; exclude 0x100 lies above the 8-bit group mask, so it never drops anything.
INSTANTIATE_TEST_SUITE_P(Masks, CollisionMasks,
                         testing::Values(MaskCase{0, 0, 0x01, 0}, MaskCase{0xFFFFFFFF, 0, 0x00, 1},
                                         MaskCase{0x02, 0, 0x03, 1}, MaskCase{0x02, 0, 0x01, 0},
                                         MaskCase{0x102, 0, 0x00, 0}, MaskCase{0xFFFFFFFF, 0x04, 0x05, 0},
                                         MaskCase{0xFFFFFFFF, 0x100, 0x01, 1}));

TEST_F(CollisionTest, TheQueryingObjectAndInstancesThatCannotCollideAreNeverReported) {
  // The querying object's own solid and a non-collidable one must be passed by before their
  // instances are queried at all, as the zero query counts show.
  ScriptedInstance& own = Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 1.0f));
  ScriptedInstance& off = Solid(Cube(1)).Answer(Contact(P(11, 2, 2), 11.0f));
  off.SetCollidable(false);
  ProcessData data;
  data.self = OwnerOf(own);
  int count = 0;
  LineAcross(data, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(own.queries, 0);
  EXPECT_EQ(off.queries, 0);
}

TEST_F(CollisionTest, AnInstanceElementShowingNoInstanceIsSkipped) {
  Solid(Cube(0));
  auto* element = static_cast<TestInstanceElement*>(
      OwnerOf(*instances_.back())->GetElement(TestInstanceElement::kType));
  ASSERT_NE(element, nullptr);
  // The first solid's element now shows no instance; the query must step over it and still record
  // the second cube's hit.
  element->instance = nullptr;
  Solid(Cube(1)).Answer(Contact(P(11, 2, 2), 11.0f));
  ProcessData data;
  int count = 0;
  LineAcross(data, count);
  EXPECT_EQ(count, 1);
}

// ---- Spheres and capsules ---------------------------------------------------------------

TEST_F(CollisionTest, ASphereRecordsEachContactWithItsRadiusLessTheScaledDistance) {
  ScriptedInstance& solid = Solid(Cube(0));
  solid.Answer(Contact(P(1, 2, 2), 0.5f)).Answer(Contact(P(2, 2, 1), 0.25f));
  // Depths are the radius less the scaled distance: 1.5 - 2 * 0.5 = 0.5 and 1.5 - 2 * 0.25 = 1.0.
  solid.scale = 2.0f;
  ProcessData data;
  data.flags = ProcessData::kCountOnly;  // spheres record all the same
  int count = 0;
  const CollisionData* records = SphereAt(P(2, 2, 2), 1.5f, data, count);
  ASSERT_EQ(count, 2);
  // The sphere query is expected to offer the instance room for 8 contacts.
  EXPECT_EQ(solid.last_capacity, 8);
  EXPECT_FLOAT_EQ(records[0].depth, 1.5f - 2.0f * 0.5f);
  EXPECT_FLOAT_EQ(records[1].depth, 1.5f - 2.0f * 0.25f);
  Support::ExpectNear3(records[1].point, P(2, 2, 1));
}

// The first instance answers solid, trigger, solid: only the solid contact before the trigger face
// is kept. The second answers trigger first and contributes nothing, so one record remains, at (1,
// 2, 2).
TEST_F(CollisionTest, ATriggerFaceEndsTheInstancesContactsButKeepsTheSolidOnesBeforeIt) {
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 0.5f)).Answer(Contact(P(1, 3, 2), 0.5f, kTriggerFace))
      .Answer(Contact(P(1, 4, 2), 0.5f));
  Solid(Cube(0)).Answer(Contact(P(1, 3, 2), 0.5f, kTriggerFace)).Answer(Contact(P(1, 2, 2), 0.5f));
  ProcessData data;
  int count = 0;
  const CollisionData* records = SphereAt(P(2, 2, 2), 1.0f, data, count);
  ASSERT_EQ(count, 1);
  Support::ExpectNear3(records[0].point, P(1, 2, 2));
}

TEST_F(CollisionTest, ACapsuleHandsItsAxisToTheInstanceAndRecordsItsRadiusLessTheScaledDistance) {
  ScriptedInstance& solid = Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 0.25f));
  solid.scale = 2.0f;
  ProcessData data;
  data.flags = ProcessData::kCountOnly;  // does not apply to capsules
  int count = 0;
  // The axis runs from (1,2,2) to (1,2,5): length 3, squared 9, unit direction +z, which the
  // instance must receive.
  Gfx::Capsule capsule{P(1, 2, 2), P(1, 2, 5), 1.0f};
  const CollisionData* records = Manager().GeomCollideCapsuleApprox(capsule, 0, count, data);
  ASSERT_EQ(count, 1);
  // Radius 1 less distance 0.25 times scale 2 gives depth 0.5.
  EXPECT_FLOAT_EQ(records[0].depth, 1.0f - 0.25f * 2.0f);
  EXPECT_FLOAT_EQ(data.axis_length_squared, 9.0f);
  EXPECT_FLOAT_EQ(solid.last_axis_length_squared, 9.0f);
  Support::ExpectNear3(solid.last_axis, Math::Vector(0, 0, 1, 0), 1e-3f);
}

// ---- Triggers ---------------------------------------------------------------------------

enum class Shape { kLine, kSphere, kCapsule };

struct TriggerCase {
  Shape shape;
  uint32_t trigger_flags;
  // kHit (or ScriptedInstance::kHit) is the ordinary answer; the other value is the instance's
  // inside answer, used as kBehind below.
  int code;           // what the instance answers: a hit on a trigger face, or 6
  float side;         // the face's side value
  float centre_y;     // the sphere's centre; the trigger face lies in y = 0 facing +y
  bool notify;        // the query's flag 0x01
  // Whether the trigger is expected to have recorded the querying object.
  bool sent;
};

class CollisionTriggers : public CollisionTest, public testing::WithParamInterface<TriggerCase> {};

// The querier is a bare object with no geometry, so it only supplies data.self; every case expects
// count 0, since a trigger face never becomes a record.
TEST_P(CollisionTriggers, ATouchedTriggerHearsOfTheQueryingObjectAsItsFlagsAllow) {
  const TriggerCase& c = GetParam();
  ScriptedInstance& face = Solid(Box(0, 0, 10, 10, -5, 5));
  face.Answer(Contact(P(2, 0, 2), 0.5f, kTriggerFace, c.side));
  face.code = c.code;
  TouchedTrigger* trigger = AddTrigger(*OwnerOf(face), c.trigger_flags);
  Obj::Object* querier = MakeObject();
  ProcessData data;
  data.self = querier;
  data.flags = c.notify ? ProcessData::kNotifyTriggers : 0;
  int count = -1;
  if (c.shape == Shape::kLine) {
    // Crosses the trigger plane y = 0 from above to below at x = z = 2.
    Gfx::Line line = Line(P(2, 3, 2), P(2, -3, 2));
    Manager().GeomCollideLine(line, 0, count, data);
  } else if (c.shape == Shape::kSphere) {
    SphereAt(P(2, c.centre_y, 2), 1.0f, data, count);
  } else {
    // Also spans the plane, from y = 1 down to y = -1.
    Gfx::Capsule capsule{P(2, 1, 2), P(2, -1, 2), 1.0f};
    Manager().GeomCollideCapsuleApprox(capsule, 0, count, data);
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(trigger->touched_by, c.sent ? std::vector<Obj::Object*>{querier} : std::vector<Obj::Object*>{});
}

constexpr uint32_t kOneSided = Obj::TriggerElement::kOneSided;
constexpr uint32_t kInside = Obj::TriggerElement::kInsideTrigger;
constexpr int kHit = ScriptedInstance::kHit;
// Named kBehind so the instance's inside answer stays apart from the trigger's kInside flag.
constexpr int kBehind = ScriptedInstance::kInside;

// Without kNotifyTriggers nothing is sent. kOneSided sends only for a positive side (0.5 yes, 0
// and -0.5 no). kInsideTrigger rejects ordinary hits except a sphere centred below the face at y =
// -0.5. The instance's inside answer is sent only when the trigger has kInsideTrigger.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollisionTriggers,
    testing::Values(TriggerCase{Shape::kLine, 0, kHit, -1.0f, 0, true, true},
                    TriggerCase{Shape::kLine, 0, kHit, 1.0f, 0, false, false},
                    TriggerCase{Shape::kLine, kOneSided, kHit, 0.0f, 0, true, false},
                    TriggerCase{Shape::kLine, kOneSided, kHit, 0.5f, 0, true, true},
                    TriggerCase{Shape::kLine, kInside, kHit, 1.0f, 0, true, false},
                    TriggerCase{Shape::kSphere, 0, kHit, 1.0f, 0.5f, true, true},
                    TriggerCase{Shape::kSphere, kOneSided, kHit, -0.5f, 0.5f, true, false},
                    TriggerCase{Shape::kSphere, kInside, kHit, 1.0f, 0.5f, true, false},
                    TriggerCase{Shape::kSphere, kInside, kHit, 1.0f, -0.5f, true, true},
                    TriggerCase{Shape::kCapsule, 0, kHit, -1.0f, 0, true, true},
                    TriggerCase{Shape::kCapsule, kInside, kHit, 1.0f, 0, true, false},
                    TriggerCase{Shape::kLine, kInside, kBehind, 0.0f, 0, true, true},
                    TriggerCase{Shape::kLine, 0, kBehind, 0.0f, 0, true, false},
                    TriggerCase{Shape::kSphere, kInside, kBehind, 0.0f, 0, true, true},
                    TriggerCase{Shape::kCapsule, kInside, kBehind, 0.0f, 0, true, true},
                    TriggerCase{Shape::kCapsule, 0, kBehind, 0.0f, 0, true, false}));

// ---- Bounds -----------------------------------------------------------------------------

TEST_F(CollisionTest, ABoundsHitRecordsTheContactTheNormalTowardTheCentreAndTheVolumesDepth) {
  // The volume reports a touch at (3,2,2) with depth 0.75; the sphere centre (3,4,2) lies straight
  // above it, so the normal toward the centre is +y, and the depth is the volume's, not the
  // radius's.
  Obj::BoundsCollisionElement* bounds = Bounds(Cube(0), Touching(P(3, 2, 2), 0.75f));
  ProcessData data;
  int count = 0;
  Gfx::Sphere sphere = Sphere(P(3, 4, 2), 2.0f);
  const CollisionData* records = Manager().BoundsCollideSphere(sphere, 0, count, data);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records[0].object, bounds->GetOwner());
  Support::ExpectNear3(records[0].point, P(3, 2, 2));
  Support::ExpectNear3(records[0].normal, Math::Vector(0, 1, 0, 0), 1e-3f);
  EXPECT_FLOAT_EQ(records[0].depth, 0.75f);
  EXPECT_EQ(records[0].face_flags, 0);
}

// Five volumes share cube 0; pausing, kStopped, kNonCollidable and a volume that reports no touch
// each exclude theirs.
TEST_F(CollisionTest, BoundsThatArePausedStoppedNonCollidableOrOnlyCountedRecordLittleOrNothing) {
  Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f))->SetFlags(Obj::Element::kPaused);
  Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f), Obj::BoundsCollisionElement::kStopped);
  Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f), Obj::BoundsCollisionElement::kNonCollidable);
  Bounds(Cube(0), new Support::ScriptedVolume(false, P(1, 1, 1), 1.0f));
  Obj::BoundsCollisionElement* counted = Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f));
  ProcessData data;
  data.flags = ProcessData::kCountOnly;
  int count = 0;
  Gfx::Sphere sphere = Sphere(P(2, 2, 2), 2.0f);
  const CollisionData* records = Manager().BoundsCollideSphere(sphere, 0, count, data);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records[0].object, counted->GetOwner());
  // Bounds honour count-only, unlike geometry spheres: the record names its owner but depth and
  // point stay zero.
  EXPECT_EQ(records[0].depth, 0.0f);
  Support::ExpectNear3(records[0].point, Math::Vector(0, 0, 0, 0));
}

TEST_F(CollisionTest, ATriggerVolumeAlwaysTellsItsTriggerAndRecordsNothing) {
  Obj::BoundsCollisionElement* volume = Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f), Obj::BoundsCollisionElement::kTrigger);
  // Even one-sided and inside flags on the trigger do not hold back a notification from a trigger
  // volume.
  TouchedTrigger* trigger = AddTrigger(*volume->GetOwner(), kOneSided | kInside);
  Obj::Object* querier = MakeObject();
  ProcessData data;
  data.self = querier;
  int count = 0;
  Gfx::Sphere sphere = Sphere(P(2, 2, 2), 2.0f);
  Manager().BoundsCollideSphere(sphere, 0, count, data);
  // count is not checked after this first query.
  EXPECT_TRUE(trigger->touched_by.empty());  // triggers not asked for
  data.flags = ProcessData::kNotifyTriggers;
  Manager().BoundsCollideSphere(sphere, 0, count, data);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(trigger->touched_by, std::vector<Obj::Object*>{querier});
}

// Two bounds volumes plus a solid with two contacts give 4 records without flags.
TEST_F(CollisionTest, CollideSphereRunsBoundsThenGeometryIntoOneCountAndAtMostOneEachWithFirstHitOnly) {
  Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f));
  Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f));
  ScriptedInstance& solid = Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 0.5f)).Answer(Contact(P(2, 2, 1), 0.5f));
  ProcessData data;
  int count = 0;
  Gfx::Sphere sphere = Sphere(P(2, 2, 2), 2.0f);
  const CollisionData* records = Manager().CollideSphere(sphere, 0, count, data);
  EXPECT_EQ(count, 4);
  data.flags = ProcessData::kFirstHitOnly;
  records = Manager().CollideSphere(sphere, 0, count, data);
  // First-hit-only keeps at most one per pass: the bounds record comes first, then the geometry
  // record.
  ASSERT_EQ(count, 2);
  EXPECT_NE(records[0].object, OwnerOf(solid));
  EXPECT_EQ(records[1].object, OwnerOf(solid));
  // Assignment, not OR, so each of these queries runs with only the one skip flag; either pass
  // alone yields its two records.
  data.flags = ProcessData::kSkipBounds;
  Manager().CollideSphere(sphere, 0, count, data);
  EXPECT_EQ(count, 2);
  data.flags = ProcessData::kSkipGeometry;
  Manager().CollideSphere(sphere, 0, count, data);
  EXPECT_EQ(count, 2);
}

TEST_F(CollisionTest, CollideSphereSkipsItsGeometryPassOnceTheBoundsFilledEveryRecord) {
  // Thirty-two bounds hits fill every record slot before geometry is tried.
  for (int n = 0; n < 32; ++n) Bounds(Cube(0), Touching(P(1, 1, 1), 1.0f));
  ScriptedInstance& solid = Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 0.5f));
  ProcessData data;
  int count = 0;
  Gfx::Sphere sphere = Sphere(P(2, 2, 2), 2.0f);
  Manager().CollideSphere(sphere, 0, count, data);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(solid.queries, 0);
}

// ---- Empty queries and sorting ----------------------------------------------------------

TEST_F(CollisionTest, TheEmptyQueriesReportNoneAndKeepThePreviousRecords) {
  // A hit first, so the test can prove the following empty queries leave record 0 exactly as it
  // was.
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 1.0f));
  ProcessData data;
  int count = 0;
  LineAcross(data, count);
  ASSERT_EQ(count, 1);
  const CollisionData before = Manager().GetResults()[0];
  Gfx::Line line = Line(P(-1, 2, 2), P(100, 2, 2));
  Gfx::Bbox box = Cube(0);
  Gfx::OBbox obox{};
  Math::Vector a = P(0, 0, 0);
  Math::Vector b = P(1, 1, 1);
  Math::Matrix m;
  std::vector<CollisionData*> answers = {
      Manager().BoundsCollideLine(line, 0, count, data), Manager().BoundsCollideAABox(box, 0, count, data),
      Manager().CollideOrientedBox(obox, 0, count, data), Manager().CollideOrientedBox(a, b, m, 0, count, data)};
  // Each of these queries returns the shared results buffer, sets the count and global count to 0,
  // and does not clear record 0.
  for (CollisionData* answer : answers) EXPECT_EQ(answer, Manager().GetResults());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Collision::s_last_collision_count, 0);
  EXPECT_TRUE(Same(before, Manager().GetResults()[0]));
}

// The order array receives pointers sorted by descending depth, and the call returns that array.
// Depths 1, 3, 2, 3, 0.5 give records 1, 3, 2, 0, 4: the two depth-3 records keep their original
// order.
TEST_F(CollisionTest, SortingPutsTheDeepestFirstAndKeepsTheRecordOrderOfEqualDepths) {
  CollisionData records[5] = {};
  const float depths[5] = {1.0f, 3.0f, 2.0f, 3.0f, 0.5f};
  for (int i = 0; i < 5; ++i) records[i].depth = depths[i];
  CollisionData* order[5] = {};
  EXPECT_EQ(Collision::SortCollisions(order, records, 5), order);
  const std::vector<CollisionData*> expected = {&records[1], &records[3], &records[2], &records[0], &records[4]};
  EXPECT_EQ(std::vector<CollisionData*>(order, order + 5), expected);

  // With n = 1 only order[0] is written, even though records[1] is now deeper; with n = 0 nothing
  // is written and the old pointer remains.
  records[0].depth = 0.0f;
  records[1].depth = 9.0f;
  CollisionData* single[2] = {nullptr, nullptr};
  Collision::SortCollisions(single, records, 1);
  EXPECT_EQ(single[0], &records[0]);
  EXPECT_EQ(single[1], nullptr);
  Collision::SortCollisions(single, records, 0);
  EXPECT_EQ(single[0], &records[0]);
}

TEST_F(CollisionTest, SortedLineHitsPutTheOneNearestTheStartFirst) {
  // Solids are made out of x order, with distances 22, 2 and 12. A line depth is length less
  // distance, so the cube nearest the start gets the greatest depth and sorts first.
  Solid(Cube(2)).Answer(Contact(P(21, 2, 2), 22.0f));
  Solid(Cube(0)).Answer(Contact(P(1, 2, 2), 2.0f));
  Solid(Cube(1)).Answer(Contact(P(11, 2, 2), 12.0f));
  ProcessData data;
  int count = 0;
  CollisionData* records = LineAcross(data, count);
  ASSERT_EQ(count, 3);
  CollisionData* order[3] = {};
  Collision::SortCollisions(order, records, count);
  Support::ExpectNear3(order[0]->point, P(1, 2, 2));
  Support::ExpectNear3(order[2]->point, P(21, 2, 2));
}

// Setup must have made a SimpleManager. Shutdown clears the global and returns true, and a second
// Shutdown with no manager still returns true, as TearDown's later call relies on.
TEST_F(CollisionTest, SetupMakesASimpleManagerAndShutdownTakesItAway) {
  EXPECT_NE(dynamic_cast<Collision::SimpleManager*>(Collision::g_Manager), nullptr);
  EXPECT_TRUE(Collision::Manager::Shutdown());
  EXPECT_EQ(Collision::g_Manager, nullptr);
  EXPECT_TRUE(Collision::Manager::Shutdown());
}

}  // namespace
}  // namespace ObjTest
