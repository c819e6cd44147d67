// Asset zones: skeletons and animations keyed by their files' base names, animation data
// shared by the animations that use it, aliased animations in their skeleton's banks, and
// the events scripts attach to animations with their times, bones, ids and merged fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <span>
#include <string>
#include <vector>

#include "core/wad_manager.h"
#include "engine/asset_zone.h"
#include "gfx/anim_bank.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/anim_writer.h"
#include "tests/support/asset_host.h"
#include "tests/support/native_call.h"
#include "tests/support/script_image.h"
#include "tests/support/script_values.h"
#include "tests/support/skeleton_writer.h"

namespace {

using Asset::Zone;
using Support::NativeCall;

// Bank checksum passed to CreateAnimBank, GetAnimBank, GetAnimList, LoadAliasedAnim and
// LoadAliasedAnims; every bank in these tests is this one at index 0.
constexpr uint32_t kBank = 0x26C870E9;  // "global_bank"

// "event_list": the fields every "jump" event has unless it says otherwise.
const char* const kEventListModule = R"(
.body
  push_int 3
  new_struct
  push_ident 'sound'
  push_ident 'boing'
  add_entry
  push_ident 'volume'
  push_int 5
  add_entry
  push_ident 'nested'
  push_int 2
  new_struct
  push_ident 'a'
  push_int 1
  add_entry
  push_ident 'b'
  push_int 2
  add_entry
  add_entry
  declare 'jump'->slot
  assign
  push_nil
  return
.end
)";

// Builds a skeleton file with one hierarchy checksummed from "body" holding one bone checksummed
// from "root"; the first test reads that bone back at index 0 of hierarchy 0.
std::vector<uint8_t> skeleton_file() {
  return Support::WriteSkeleton({{Crc::GenerateCRCFromString("body"), {}, {{Crc::GenerateCRCFromString("root"), 0, 0, -1}}}});
}

// One bone standing at (1, 2, 3).
std::vector<uint8_t> anim_file(uint32_t duration) { return Support::WriteAnim({duration, {Support::StillBone(1, 2, 3)}}); }

// Adds helpers to the asset host fixture: entering zones, writing animation and skeleton files to
// the test disc, and building the script arrays that LoadAnimEvents and LoadAliasedAnims take.
class AssetZoneAnims : public Support::AssetHostTest {
 protected:
  // The zone is created under the checksum of `name` and made the context, so loads that follow go
  // into it; entering a second zone, as "front" does later, switches the context away from the
  // first.
  Zone& Enter(const char* name) {
    Assets().CreateNewZone(Id(name), 0);
    Assets().SetZoneContext(Id(name));
    return Current();
  }
  // The caller gives the path without ".wii"; the default duration of 2000 is the 2 s animation
  // that the event-time cases are computed against.
  void WriteAnim(const std::string& file, uint32_t duration = 2000) const {
    disc_.Write(file + ".wii", anim_file(duration));
  }
  // The path is the one that LoadSkeletonData("cook", "cook.body", "people", ...) reads in these
  // tests.
  void WriteSkeleton() const { disc_.Write("models/people/cook/cook.body.skeleton.wii", skeleton_file()); }

  Support::ScriptValues Values() const { return Support::ScriptValues(Machine()); }
  // LoadAnimEvents and LoadAliasedAnims take an array handle, so the arrays built by
  // Values().Array are unwrapped here before being passed in.
  static Qel::HBHandle<Qel::ArrayInterface> ArrayOf(const Qel::Variant& value) {
    Qel::HBHandle<Qel::ArrayInterface> array;
    value.Get(array);
    return array;
  }
  // The aliased-list test needs this for "file", which is given as a host string, while "alias" is
  // given as an identifier.
  Qel::Variant String(const char* text) const {
    Qel::Variant value;
    value = Host().GetString(text);
    return value;
  }
  // Wraps a handle, such as an entry's event struct, into a variant so MemberOf and Describe can
  // read its fields.
  template <typename T>
  static Qel::Variant ValueOf(const Qel::HBHandle<T>& handle) {
    Qel::Variant value;
    value = handle;
    return value;
  }
  // An events array of entries, each an event struct with its own "n" under "event".
  Qel::Variant NumberedEventsValue(int count) const {
    // Entry i gets time i and the event {n: i}; for example, a count of 3 gives times 0, 1 and 2
    // with n values 0, 1 and 2, and every entry yields an event because each has "event".
    std::vector<Qel::Variant> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(Values().Struct(
          {{"time", NativeCall::Int(i)}, {"event", Values().Struct({{"n", NativeCall::Int(i)}})}}));
    }
    return Values().Array(entries);
  }
  Qel::HBHandle<Qel::ArrayInterface> NumberedEvents(int count) const { return ArrayOf(NumberedEventsValue(count)); }
  // The entry of every event of the animation that its zone still has.
  static int EntriesOf(const Zone& zone, const Gfx::Animation& animation) {
    int found = 0;
    // The bool comparison adds 0 or 1, so the result counts the events whose key still resolves to
    // an entry in this zone.
    for (int i = 0; i < animation.GetNumEvents(); ++i) found += zone.GetAnimEventEntry(animation.GetEvent(i)->key) != nullptr;
    return found;
  }
};

TEST_F(AssetZoneAnims, ASkeletonIsKeyedByItsBaseNameAndItsBytesOutliveTheFileHandle) {
  WriteSkeleton();
  disc_.Write("anims/cook_walk.wii", anim_file(100));
  Zone& zone = Enter("level");
  Gfx::SkeletonData* skeleton = zone.LoadSkeletonData("cook", "cook.body", "people", true);
  ASSERT_NE(skeleton, nullptr);
  // The checksum is the skeleton's name "cook", not its file "cook.body", and GetSkeleton finds
  // the skeleton under that name.
  EXPECT_EQ(skeleton->GetChecksum(), Id("cook"));
  EXPECT_EQ(zone.GetSkeleton(Id("cook")), skeleton);
  // The last argument, true, makes the load take a reference, so the count starts at 1.
  EXPECT_EQ(skeleton->GetCount(), 1);
  Gfx::Animation* walk = zone.LoadAnim("anims/cook_walk.wii", 0, nullptr, true);
  ASSERT_NE(walk, nullptr);

  // The handles are gone: the archive manager reads the file anew.
  const std::vector<uint8_t> changed = Support::WriteAnim({100, {Support::StillBone(7, 8, 9)}});
  // Overwriting the file with a bone at (7, 8, 9) shows whether sampling reads from the file or
  // from the bytes kept when it was loaded.
  disc_.Write("anims/cook_walk.wii", changed);
  {
    // The scope releases this file reference before the old animation is sampled; matching bytes
    // show the manager holds no cached handle of the first read.
    const Wad::FileDataRef again = Wad::g_Manager->GetFile("anims/cook_walk.wii", 1, 0);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->Size(), static_cast<int>(changed.size()));
    EXPECT_TRUE(std::equal(changed.begin(), changed.end(), reinterpret_cast<const uint8_t*>(again->Data())));
  }
  ASSERT_EQ(skeleton->GetNumHierarchies(), 1);
  EXPECT_EQ(skeleton->GetHierarchyByIndex(0)->GetBone(0)->GetChecksum(), Id("root"));
  // The key frames are read from the first file's bytes whenever they are sampled.
  Math::Vector at;
  // Sampling at 50 of the 100-long animation still gives (1, 2, 3), the first file's bone, not (7,
  // 8, 9).
  walk->GetData()->GetBone(0)->GetTranslation(50, at);
  EXPECT_FLOAT_EQ(at[0], 1.0f);
  EXPECT_FLOAT_EQ(at[2], 3.0f);

  // A second acquiring load returns the same skeleton and raises the count to 2; each unload below
  // drops it by one, and at zero the zone forgets the name.
  EXPECT_EQ(zone.LoadSkeletonData("cook", "cook.body", "people", true), skeleton);
  EXPECT_EQ(skeleton->GetCount(), 2);
  zone.UnloadSkeletonData("cook", "cook.body", "people");
  EXPECT_EQ(skeleton->GetCount(), 1);
  zone.UnloadSkeletonData("cook", "cook.body", "people");
  EXPECT_EQ(zone.GetSkeleton(Id("cook")), nullptr);
  // A file name with no skeleton file behind it gives nullptr.
  EXPECT_EQ(zone.LoadSkeletonData("cook", "missing", "people", true), nullptr);
}

TEST_F(AssetZoneAnims, AnimationDataIsSharedAndGoesWithTheLastAnimationThatUsesIt) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  Zone& zone = Enter("level");
  Gfx::SkeletonData* skeleton = zone.LoadSkeletonData("cook", "cook.body", "people", true);
  ASSERT_NE(skeleton, nullptr);
  // The bank's anim list is where the aliased "stroll" goes; releasing the bank later is what
  // drops the last user of the data.
  Gfx::AnimationBank* bank = skeleton->CreateAnimBank(0, kBank);
  ASSERT_NE(bank, nullptr);

  Gfx::Animation* plain = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(plain, nullptr);
  Gfx::AnimData* data = zone.GetAnimData(Id("walk"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(zone.GetAnimation(Id("walk")), plain);
  // Loading the same file under the alias "stroll" into the bank list makes a second animation
  // over the same data, which is now counted twice, once by plain and once by stroll.
  Gfx::Animation* stroll = zone.LoadAnim("anims/walk.wii", Id("stroll"), &bank->GetAnimList(), true);
  ASSERT_NE(stroll, nullptr);
  EXPECT_NE(stroll, plain);
  EXPECT_EQ(stroll->GetData(), data);
  EXPECT_EQ(data->GetCount(), 2);
  EXPECT_EQ(stroll->GetCount(), 1);  // the list's
  // The alias is in the list already: that animation, unchanged and without a reference.
  EXPECT_EQ(zone.LoadAnim("anims/walk.wii", Id("stroll"), &bank->GetAnimList(), true), stroll);
  EXPECT_EQ(stroll->GetCount(), 1);
  // Aliased animations live only in the bank list, never in the zone's table of animations by base
  // name.
  EXPECT_EQ(zone.GetAnimation(Id("stroll")), nullptr);

  // Unloading the plain animation removes it from the table, but the data stays because stroll
  // still uses it, with its count down from 2 to 1.
  zone.UnloadAnim("anims/walk.wii");
  EXPECT_EQ(zone.GetAnimation(Id("walk")), nullptr);
  EXPECT_EQ(zone.GetAnimData(Id("walk")), data);
  EXPECT_EQ(data->GetCount(), 1);
  // Releasing the bank takes stroll with it; that was the data's last user, so the zone forgets
  // the data too.
  bank->Release();
  EXPECT_EQ(skeleton->GetAnimBank(0, kBank), nullptr);
  EXPECT_EQ(zone.GetAnimData(Id("walk")), nullptr);
}

TEST_F(AssetZoneAnims, ALookupWithoutSkeletonFindsOnlyAnimationsWithoutAlias) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  WriteAnim("anims/run");
  WriteAnim("anims/other");
  Zone& zone = Enter("level");
  Gfx::SkeletonData* skeleton = zone.LoadSkeletonData("cook", "cook.body", "people", true);
  ASSERT_NE(skeleton, nullptr);
  skeleton->CreateAnimBank(0, kBank);
  Gfx::Animation* walk = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
  // "dash" reads "anims/run" and is entered only in the skeleton's bank list under kBank at index
  // 0.
  Gfx::Animation* dash = zone.LoadAliasedAnim(skeleton, Id("dash"), "anims/run", kBank, 0, true);
  ASSERT_NE(walk, nullptr);
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(skeleton->GetAnimList(0, kBank)->Find(Id("dash")), dash);

  // With skeleton 0 only base names in the zone table are found: walk is, while the alias dash and
  // the data name run are not.
  EXPECT_EQ(zone.GetAnimByAlias(Id("walk"), 0, kBank, 0), walk);
  EXPECT_EQ(zone.GetAnimByAlias(Id("dash"), 0, kBank, 0), nullptr);
  EXPECT_EQ(zone.GetAnimByAlias(Id("run"), 0, kBank, 0), nullptr);
  // Given the skeleton "cook", the bank's alias dash is found, and an animation from the table
  // such as walk is still found too.
  EXPECT_EQ(zone.GetAnimByAlias(Id("dash"), Id("cook"), kBank, 0), dash);
  EXPECT_EQ(zone.GetAnimByAlias(Id("walk"), Id("cook"), kBank, 0), walk);

  // The alias is the base name of an animation without alias: that one, nothing loaded.
  EXPECT_EQ(zone.LoadAliasedAnim(skeleton, Id("walk"), "anims/other", kBank, 0, true), walk);
  // Neither the data of "other" nor an alias entry "walk" was created.
  EXPECT_EQ(zone.GetAnimData(Id("other")), nullptr);
  EXPECT_EQ(skeleton->GetAnimList(0, kBank)->Find(Id("walk")), nullptr);
}

// One event-time case: the field the entry carries, the value of that field, and the time the
// event should get on the 2000-long animation.
struct TimeCase {
  const char* field;
  Qel::Variant value;
  int32_t time;
};

class AssetZoneEventTimes : public AssetZoneAnims {
 protected:
  // One event per case, each with only the case's field, on an animation of 2 s: each gets
  // the case's time.
  void ExpectTimes(std::span<const TimeCase> cases) {
    WriteAnim("anims/walk", 2000);
    Zone& zone = Enter("level");
    Gfx::Animation* walk = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
    ASSERT_NE(walk, nullptr);
    std::vector<Qel::Variant> entries;
    for (const TimeCase& c : cases) {
      // Each entry carries only the case's field and an empty "event"; the event struct must be
      // there, because entries without one give no event at all.
      entries.push_back(Values().Struct({{c.field, c.value}, {"event", Values().Struct({})}}));
    }
    zone.LoadAnimEvents(walk, ArrayOf(Values().Array(entries)));
    ASSERT_EQ(walk->GetNumEvents(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(walk->GetEvent(static_cast<int>(i))->time, cases[i].time) << i << ": " << cases[i].field;
      // No "bone" field was given, so every event's checksum is kChecksumAll.
      EXPECT_EQ(walk->GetEvent(static_cast<int>(i))->checksum, Gfx::kChecksumAll);
    }
  }
};

TEST_F(AssetZoneEventTimes, AnEventsTimeComesFromItsFrameTimeOrShareOfTheDuration) {
  // Frames are about 33.33 each and truncated, so 15 gives 499; pct is a share of the duration, so
  // 0.5 of 2000 gives 1000; "time" is taken as given. A value of the wrong type for its field
  // counts as no field.
  const TimeCase cases[] = {
      {"frame", NativeCall::Int(15), 499},
      {"pct", NativeCall::Number(0.5f), 1000},
      {"time", NativeCall::Int(250), 250},
      // Out of range: clamped to 0 and saturated.
      {"frame", NativeCall::Int(-3), 0},
      {"pct", NativeCall::Number(-0.25f), 0},
      {"frame", NativeCall::Int(INT_MAX), INT32_MAX},
      {"pct", NativeCall::Number(1e30f), INT32_MAX},
      // Of another type, or none of the three: time 0.
      {"frame", NativeCall::Number(15.0f), 0},
      {"pct", NativeCall::Int(1), 0},
      {"other", NativeCall::Int(7), 0},
  };
  ExpectTimes(cases);
}

// Each of the three fields clamps at 0 and saturates, "time" as the two computed ones do.
TEST_F(AssetZoneEventTimes, EveryEventTimeFieldClampsAtNothingAndSaturates) {
  // Worked values: 250 frames give 8333 and a pct of 250.0 gives 500000; INT_MAX frames and a pct
  // of 1e30 saturate at INT32_MAX instead of overflowing.
  const TimeCase cases[] = {
      {"frame", NativeCall::Int(-5), 0},           {"frame", NativeCall::Int(0), 0},
      {"frame", NativeCall::Int(250), 8333},       {"frame", NativeCall::Int(INT_MAX), INT32_MAX},
      {"time", NativeCall::Int(-5), 0},            {"time", NativeCall::Int(0), 0},
      {"time", NativeCall::Int(250), 250},         {"time", NativeCall::Int(INT_MAX), INT32_MAX},
      {"pct", NativeCall::Number(-5.0f), 0},       {"pct", NativeCall::Number(0.0f), 0},
      {"pct", NativeCall::Number(250.0f), 500000}, {"pct", NativeCall::Number(1e30f), INT32_MAX},
  };
  ExpectTimes(cases);
}

TEST_F(AssetZoneAnims, OnlyEntriesWithAnEventGiveEventsWhoseIdsCountUpPerZoneAndAreNeverReused) {
  WriteAnim("anims/walk");
  Zone& level = Enter("level");
  Gfx::Animation* walk = level.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(walk, nullptr);
  // Of the four entries, the second has no "event" and the third is not a struct, so only the
  // first and fourth give events, with keys 1 and 2.
  const Qel::Variant events = Values().Array(
      {Values().Struct({{"frame", NativeCall::Int(1)}, {"bone", Values().Ident("hand")},
                        {"event", Values().Struct({{"n", NativeCall::Int(1)}})}}),
       Values().Struct({{"frame", NativeCall::Int(2)}}), NativeCall::Int(3),
       Values().Struct({{"frame", NativeCall::Int(4)}, {"event", Values().Struct({{"n", NativeCall::Int(4)}})}})});
  level.LoadAnimEvents(walk, ArrayOf(events));
  ASSERT_EQ(walk->GetNumEvents(), 2);
  EXPECT_EQ(walk->GetEvent(0)->key, 1u);
  EXPECT_EQ(walk->GetEvent(1)->key, 2u);
  const Asset::AnimEventEntry* first = level.GetAnimEventEntry(1);
  ASSERT_NE(first, nullptr);
  // The entry keeps the "bone" identifier; the fourth entry gave none, so its bone is 0.
  EXPECT_EQ(first->GetBone(), Id("hand"));
  EXPECT_EQ(Support::Describe(Support::MemberOf(ValueOf(first->GetEvent()), "n")), "integer 1");
  ASSERT_NE(level.GetAnimEventEntry(2), nullptr);
  EXPECT_EQ(level.GetAnimEventEntry(2)->GetBone(), 0u);

  // Ids go on after the entries are gone; another zone counts from 1.
  level.UnloadAnimEvents(walk);
  EXPECT_EQ(level.GetAnimEventEntry(1), nullptr);
  EXPECT_EQ(walk->GetNumEvents(), 2);  // the events themselves stay
  level.LoadAnimEvents(walk, NumberedEvents(1));
  // Keys 1 and 2 are not handed out again after their entries are removed: the next event gets 3.
  EXPECT_EQ(walk->GetEvent(2)->key, 3u);
  Zone& front = Enter("front");
  Gfx::Animation* front_walk = front.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(front_walk, nullptr);
  front.LoadAnimEvents(front_walk, NumberedEvents(1));
  // Each zone keeps its own counter, so the first event in "front" gets key 1.
  EXPECT_EQ(front_walk->GetEvent(0)->key, 1u);
}

TEST_F(AssetZoneAnims, AnEventIdAddsTheListedFieldsTheEventDoesNotHave) {
  // The module declares "jump" as {sound: boing, volume: 5, nested: {a: 1, b: 2}}; it must be
  // loaded before the events that name it.
  disc_.Write("scripts/event_list.o", Support::AssembleScript(kEventListModule));
  ASSERT_TRUE(Host().LoadModule("event_list", {}));
  WriteAnim("anims/walk");
  Zone& zone = Enter("level");
  Gfx::Animation* walk = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(walk, nullptr);
  // "event_id" names the listed defaults: the event's own volume 9 and nested.a 7 win, while sound
  // and nested.b are filled in, so the merge also reaches into nested structs.
  const Qel::Variant event = Values().Struct({{"event_id", Values().Ident("jump")},
                                              {"volume", NativeCall::Int(9)},
                                              {"nested", Values().Struct({{"a", NativeCall::Int(7)}})}});
  zone.LoadAnimEvents(walk, ArrayOf(Values().Array({Values().Struct({{"time", NativeCall::Int(0)}, {"event", event}})})));
  ASSERT_EQ(walk->GetNumEvents(), 1);
  const Qel::Variant kept = ValueOf(zone.GetAnimEventEntry(walk->GetEvent(0)->key)->GetEvent());
  EXPECT_EQ(Support::Describe(Support::MemberOf(kept, "volume")), "integer 9");
  EXPECT_EQ(Support::Describe(Support::MemberOf(kept, "sound")), "ident 'boing'");
  EXPECT_EQ(Support::Describe(Support::MemberOf(kept, "nested.a")), "integer 7");
  EXPECT_EQ(Support::Describe(Support::MemberOf(kept, "nested.b")), "integer 2");
}

TEST_F(AssetZoneAnims, UnloadingAnAnimationForgetsTheEntriesOfEveryOneOfItsEvents) {
  WriteAnim("anims/walk");
  Zone& zone = Enter("level");
  Gfx::Animation* walk = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(walk, nullptr);
  // The second acquiring load returns the same animation, so it now holds two references.
  ASSERT_EQ(zone.LoadAnim("anims/walk.wii", 0, nullptr, true), walk);
  zone.LoadAnimEvents(walk, NumberedEvents(20));
  // A second load of the events appends instead of replacing: 40 events, each with its own entry.
  zone.LoadAnimEvents(walk, NumberedEvents(20));
  ASSERT_EQ(walk->GetNumEvents(), 40);
  ASSERT_EQ(EntriesOf(zone, *walk), 40);
  // The first unload only drops a reference, yet every entry of the animation's events is already
  // removed; the second unload removes the animation.
  zone.UnloadAnim("anims/walk.wii");
  ASSERT_EQ(zone.GetAnimation(Id("walk")), walk);
  EXPECT_EQ(EntriesOf(zone, *walk), 0);
  zone.UnloadAnim("anims/walk.wii");
  EXPECT_EQ(zone.GetAnimation(Id("walk")), nullptr);
}

TEST_F(AssetZoneAnims, EventsPastWhatAnAnimationHoldsKeepNoEntry) {
  WriteAnim("anims/walk");
  Zone& zone = Enter("level");
  Gfx::Animation* walk = zone.LoadAnim("anims/walk.wii", 0, nullptr, true);
  ASSERT_NE(walk, nullptr);
  // Keys start at 1, so the kMaxEvents events that fit hold keys 1 to kMaxEvents, and the five
  // extra entries get no event and no entry.
  zone.LoadAnimEvents(walk, NumberedEvents(Gfx::Animation::kMaxEvents + 5));
  EXPECT_EQ(walk->GetNumEvents(), Gfx::Animation::kMaxEvents);
  EXPECT_NE(zone.GetAnimEventEntry(Gfx::Animation::kMaxEvents), nullptr);
  EXPECT_EQ(zone.GetAnimEventEntry(Gfx::Animation::kMaxEvents + 1), nullptr);
}

TEST_F(AssetZoneAnims, AliasedListsAddEventsOnceAndOnlyTheLastBankHolderForgetsThem) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  Zone& zone = Enter("level");
  Gfx::SkeletonData* skeleton = zone.LoadSkeletonData("cook", "cook.body", "people", true);
  ASSERT_NE(skeleton, nullptr);
  // Only the third entry has both an alias and a string file; the other two are skipped.
  const Qel::HBHandle<Qel::ArrayInterface> entries = ArrayOf(Values().Array(
      {Values().Struct({{"alias", Values().Ident("stroll")}, {"file", Values().Struct({})}}),  // no file: skipped
       Values().Struct({{"file", NativeCall::Int(1)}}),                                         // no alias: skipped
       Values().Struct({{"alias", Values().Ident("stroll")},
                        {"file", String("anims/walk")},
                        {"events", NumberedEventsValue(3)}})}));
  // Loading the list twice puts two references on the bank, but stroll's three events are added
  // only once.
  Assets().LoadAliasedAnims(skeleton, entries, kBank, 0, true);
  Assets().LoadAliasedAnims(skeleton, entries, kBank, 0, true);
  Gfx::AnimationBank* bank = skeleton->GetAnimBank(0, kBank);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetCount(), 2);
  Gfx::Animation* stroll = bank->GetAnimList().Find(Id("stroll"));
  ASSERT_NE(stroll, nullptr);
  EXPECT_EQ(stroll->GetNumEvents(), 3);
  EXPECT_EQ(EntriesOf(zone, *stroll), 3);

  // The first unload drops the bank to one holder and leaves the entries in place.
  Assets().UnloadAliasedAnims(skeleton, entries, kBank, 0);
  EXPECT_EQ(bank->GetCount(), 1);
  EXPECT_EQ(EntriesOf(zone, *stroll), 3);
  // The key is read now because the bank and stroll are gone after the next unload.
  const uint32_t first = stroll->GetEvent(0)->key;
  // The last holder's unload releases the bank and removes the entries of its events.
  Assets().UnloadAliasedAnims(skeleton, entries, kBank, 0);
  EXPECT_EQ(skeleton->GetAnimBank(0, kBank), nullptr);
  EXPECT_EQ(zone.GetAnimEventEntry(first), nullptr);
}

}  // namespace
