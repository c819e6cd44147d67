// The script module "asset": its natives called as scripts call them, on the zones of the
// asset manager, with what each reads of its arguments, the references loads take and
// unloads give back, and the sound rows that hand their structs to the sound layer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/zav_aud_manager.h"
#include "engine/assetman.h"
#include "gfx/anim_bank.h"
#include "gfx/model.h"
#include "tests/support/anim_writer.h"
#include "tests/support/asset_host.h"
#include "tests/support/material_writer.h"
#include "tests/support/model_disc.h"
#include "tests/support/native_call.h"
#include "tests/support/script_image.h"
#include "tests/support/script_values.h"
#include "tests/support/skeleton_writer.h"
#include "tests/support/sound_layer.h"

namespace {

using Asset::Manager;
using Asset::Zone;
using Support::Describe;
using Support::NativeCall;
using Support::ScriptValues;

// The bank that a list's "animations" load into; the default-bank checks below go through it.
constexpr uint32_t kBank = Manager::kDefaultBank;

// A model of one object over material 1; its first word asks for a script module when
// `with_module` is set.
std::vector<uint8_t> model_file(bool with_module) {
  Support::MaterialDesc material;
  material.checksum = 1;
  material.name_checksum = 2;
  GfxTool::ModelDesc model;
  model.material_block = Support::WriteMaterialBlock({material}, with_module ? 1 : 0);
  GfxTool::ModelObjectDesc object = Support::ModelObject(Crc::GenerateCRCFromString("body"));
  // The mesh uses material 1, the checksum given to the only material above.
  object.meshes.push_back(Support::ModelMesh(1));
  model.objects = {object};
  return GfxTool::WriteModel(model);
}

// Calls the asset natives through a NativeCall on the host's script machine, and builds struct and
// array arguments with ScriptValues.
class AssetNatives : public Support::AssetHostTest {
 protected:
  void SetUp() override {
    AssetHostTest::SetUp();
    // Both helpers are made over the started host's machine, so they are built after the base
    // SetUp and released before the base TearDown.
    call_ = std::make_unique<NativeCall>(Machine());
    values_ = std::make_unique<ScriptValues>(Machine());
  }
  void TearDown() override {
    values_.reset();
    call_.reset();
    AssetHostTest::TearDown();
  }

  // Runs the native of that name in the module "asset" and returns its result, which Describe
  // turns into text such as "nil".
  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) { return (*call_)("asset", name, args); }
  Qel::Variant Str(const char* text) const { return call_->String(text); }
  Qel::Variant Ident(const char* text) const { return call_->Ident(text); }
  Qel::Variant Struct(const std::vector<ScriptValues::Member>& members) const { return values_->Struct(members); }
  Qel::Variant Array(const std::vector<Qel::Variant>& elements) const { return values_->Array(elements); }
  // {"event": {}} at that time.
  Qel::Variant EventAt(int time) const { return Struct({{"time", NativeCall::Int(time)}, {"event", Struct({})}}); }

  // A new zone, made current through the natives.
  Zone& Enter(const char* name) {
    // Creating a zone does not make it current; SetZoneContext does, so the zone returned here is
    // the current one.
    Call("CreateNewZone", {Ident(name)});
    Call("SetZoneContext", {Ident(name)});
    return Current();
  }
  void WriteSkeleton() const {
    // The path runs through category, model and skeleton name: people, cook and cook.body, the
    // same names the list and skeleton structs give.
    disc_.Write("models/people/cook/cook.body.skeleton.wii",
                Support::WriteSkeleton({{Id("body"), {}, {{Id("root"), 0, 0, -1}}}}));
  }
  void WriteAnim(const std::string& file) const {
    // The file is the given path with ".wii" added, the form that the "file" strings of the
    // scripts leave out.
    disc_.Write(file + ".wii", Support::WriteAnim({1000, {Support::StillBone()}}));
  }
  // The skeleton description of the cook, for animation lists.
  Qel::Variant Cook() const {
    return Struct({{"skeleton", Str("cook.body")}, {"model", Str("cook")}, {"category", Str("people")}});
  }
  // The cook's list: "stroll" in the default bank and "dash" in the bank "combat", each
  // with two events.
  Qel::Variant CookList() const {
    // The same two events go to both entries, so each animation starts with two.
    const Qel::Variant events = Array({EventAt(10), EventAt(20)});
    return Struct(
        {{"skeleton", Str("cook.body")},
         {"model", Str("cook")},
         {"category", Str("people")},
         {"animations", Array({Struct({{"alias", Ident("stroll")}, {"file", Str("anims/walk")}, {"events", events}})})},
         {"banks", Array({Struct({{"name", Ident("combat")},
                                  {"anims", Array({Struct({{"alias", Ident("dash")},
                                                           {"file", Str("anims/run")},
                                                           {"events", events}})})}}),
                          Struct({{"anims", Array({})}})})}});
  }
  // Looks the alias up in the skeleton's list for that bank at index 0, and gives null when there
  // is no such list or alias.
  static Gfx::Animation* InBank(const Gfx::SkeletonData& skeleton, const char* bank, const char* alias) {
    const Link::SortedList<Gfx::Animation>* list = skeleton.GetAnimList(0, Id(bank));
    return list != nullptr ? list->Find(Id(alias)) : nullptr;
  }

  std::unique_ptr<NativeCall> call_;
  std::unique_ptr<ScriptValues> values_;
};

TEST_F(AssetNatives, ZonesAreMadeKeptDestroyedAndMadeCurrentByName) {
  Call("CreateNewZone", {Ident("level")});
  // A boolean true second argument sets kFlagKeep. The integer 1 on the next line does not, and a
  // string in place of an identifier makes no zone at all.
  Call("CreateNewZone", {Ident("menu"), NativeCall::Bool(true)});
  Call("CreateNewZone", {Ident("front"), NativeCall::Int(1)});  // keep is no boolean
  Call("CreateNewZone", {Str("text")});                          // no identifier
  ASSERT_NE(Assets().get_zone(Id("menu")), nullptr);
  EXPECT_EQ(Assets().get_zone(Id("level"))->GetFlags(), 0);
  EXPECT_EQ(Assets().get_zone(Id("menu"))->GetFlags(), Manager::kFlagKeep);
  EXPECT_EQ(Assets().get_zone(Id("front"))->GetFlags(), 0);
  EXPECT_FALSE(Assets().ZoneExists(Id("text")));
  EXPECT_EQ(Describe(Call("ZoneExists", {Ident("level")})), "boolean true");
  EXPECT_EQ(Describe(Call("ZoneExists", {Ident("nowhere")})), "boolean false");
  // With no argument or with a string, ZoneExists answers false, even for the name of a zone that
  // exists.
  EXPECT_EQ(Describe(Call("ZoneExists")), "boolean false");
  EXPECT_EQ(Describe(Call("ZoneExists", {Str("level")})), "boolean false");

  Call("PushZoneContext", {Ident("level")});
  EXPECT_EQ(Current().GetId(), Id("level"));
  // A push then a pop returns to the zone that was pushed before.
  Call("PushZoneContext", {Ident("menu")});
  Call("PopZoneContext");
  EXPECT_EQ(Current().GetId(), Id("level"));
  // SetZoneContext empties the stack: the depth is 0 after it, though one push is still
  // outstanding.
  Call("SetZoneContext", {Ident("menu")});
  EXPECT_EQ(Assets().GetDepth(), 0u);
  Call("DestroyZone", {Ident("front")});
  EXPECT_FALSE(Assets().ZoneExists(Id("front")));
  // DestroyAllZones passes over the zone made with keep set.
  Assets().DestroyAllZones();
  EXPECT_FALSE(Assets().ZoneExists(Id("level")));
  EXPECT_TRUE(Assets().ZoneExists(Id("menu")));
}

TEST_F(AssetNatives, AnImageLoadAndUnloadBalanceOnlyUnderTheNameAsWritten) {
  WriteImage("icon", SmallImage(0x1C0));
  Zone& zone = Enter("menu");
  // The zone's own load holds one reference through held, and the script loads and unloads move
  // the count around it.
  Spt::Ref<Gfx::Image> held = zone.LoadImage2D("icon");
  ASSERT_TRUE(held);
  ASSERT_EQ(held->GetCount(), 1);
  Call("LoadImage", {Str("icon")});
  EXPECT_EQ(held->GetCount(), 2);
  Call("UnloadImage", {Str("icon")});
  EXPECT_EQ(held->GetCount(), 1);

  // The load strips the archive-zone prefix; the unload looks for the whole name.
  Call("LoadImage", {Str("menu|icon")});
  EXPECT_EQ(held->GetCount(), 2);
  Call("UnloadImage", {Str("menu|icon")});
  // The unload finds nothing under "menu|icon", so the reference taken by the prefixed load stays
  // until the plain unload gives it back.
  EXPECT_EQ(held->GetCount(), 2);
  Call("UnloadImage", {Str("icon")});
  // A missing file and a non-string argument take no reference.
  Call("LoadImage", {Str("missing")});
  Call("LoadImage", {NativeCall::Int(3)});
  EXPECT_EQ(held->GetCount(), 1);
}

TEST_F(AssetNatives, AModelLoadsItsModuleUnlessToldNotToAndOnlyItsNameNeedBeGiven) {
  disc_.Write("models/oven/oven.model.wii", model_file(true));
  disc_.Write("models/oven/oven.o", Support::AssembleScript(Support::kEmptyModule));
  disc_.Write("models/kitchen/grill/grill_gas.model.wii", model_file(true));
  disc_.Write("models/kitchen/grill/grill_gas.o", Support::AssembleScript(Support::kEmptyModule));
  Zone& zone = Enter("level");
  // With only model_name, the file is models/oven/oven.model.wii, and the module oven/oven is
  // loaded with it.
  Call("LoadModel", {Struct({{"model_name", Str("oven")}})});
  Gfx::Model* oven = zone.GetModel(Id("oven"));
  ASSERT_NE(oven, nullptr);
  EXPECT_EQ(oven->GetCount(), 1);
  EXPECT_TRUE(Host().FindModule("oven/oven"));

  // Category and variation lengthen the path to models/kitchen/grill/grill_gas, and the zone keys
  // the model by grill_gas. load_module false skips the module, though its script file is on disc.
  Call("LoadModel", {Struct({{"model_name", Str("grill")},
                             {"model_variation", Str("gas")},
                             {"model_category", Str("kitchen")},
                             {"load_module", NativeCall::Bool(false)}})});
  ASSERT_NE(zone.GetModel(Id("grill_gas")), nullptr);
  EXPECT_FALSE(Host().FindModule("kitchen/grill/grill_gas"));

  // One load and one unload: the model leaves the zone.
  Call("UnloadModel", {Struct({{"model_name", Str("oven")}})});
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
  // A bare string, or a struct whose model_name is an identifier, loads nothing.
  Call("LoadModel", {Str("oven")});                                  // no struct
  Call("LoadModel", {Struct({{"model_name", Ident("oven")}})});      // a name of another type
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
}

TEST_F(AssetNatives, AnAnimationsEventsDoubleWithASecondLoadButNotWithASecondList) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  WriteAnim("anims/run");
  WriteAnim("anims/idle");
  Zone& zone = Enter("level");
  const Qel::Variant idle = Struct({{"file", Str("anims/idle")}, {"events", Array({EventAt(1), EventAt(2)})}});
  // A second LoadAnim of the same file adds its events again (2 + 2 = 4) and takes a second
  // reference. The animation is keyed by the last part of the file path, idle.
  Call("LoadAnim", {idle});
  Call("LoadAnim", {idle});
  Gfx::Animation* loaded = zone.GetAnimation(Id("idle"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetNumEvents(), 4);
  EXPECT_EQ(loaded->GetCount(), 2);
  Call("LoadAnim", {Struct({{"events", Array({EventAt(3)})}})});  // no file: nothing
  EXPECT_EQ(loaded->GetNumEvents(), 4);

  // A second list load takes another skeleton reference (count 2) and another bank reference. Each
  // animation still has only the two events of one list.
  Call("LoadAliasedAnimList", {CookList()});
  Call("LoadAliasedAnimList", {CookList()});
  Gfx::SkeletonData* skeleton = zone.GetSkeleton(Id("cook"));
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->GetCount(), 2);
  Gfx::Animation* stroll = InBank(*skeleton, "global_bank", "stroll");
  Gfx::Animation* dash = InBank(*skeleton, "combat", "dash");
  ASSERT_NE(stroll, nullptr);
  ASSERT_NE(dash, nullptr);
  EXPECT_EQ(stroll->GetNumEvents(), 2);
  EXPECT_EQ(dash->GetNumEvents(), 2);
  EXPECT_EQ(skeleton->GetAnimBank(0, kBank)->GetCount(), 2);

  // "LoadAnimEvent" adds to what the aliases find, events or not.
  Call("LoadAnimEvent", {Struct({{"list", Array({Struct({{"alias", Ident("stroll")}, {"events", Array({EventAt(5)})}})})}}),
                         Cook()});
  EXPECT_EQ(stroll->GetNumEvents(), 3);
  // With no skeleton struct, the alias is looked up among the zone's animations, so idle gains a
  // fifth event.
  Call("LoadAnimEvent", {Struct({{"list", Array({Struct({{"alias", Ident("idle")}, {"events", Array({EventAt(5)})}})})}})});
  EXPECT_EQ(loaded->GetNumEvents(), 5);
}

TEST_F(AssetNatives, AListForAMissingSkeletonIsRefusedAndItsUnloadLeavesTheSkeletonsReferences) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  WriteAnim("anims/run");
  Zone& zone = Enter("level");
  const Qel::Variant missing = Struct({{"skeleton", Str("chef")},
                                       {"model", Str("chef")},
                                       {"animations", Array({Struct({{"alias", Ident("stroll")}, {"file", Str("anims/walk")}})})}});
  // The skeleton chef was never written, so the list is refused and its animation is never loaded.
  EXPECT_EQ(Describe(Call("LoadAliasedAnimList", {missing})), "boolean false");
  EXPECT_EQ(zone.GetAnimData(Id("walk")), nullptr);
  // An argument that is not a struct gives nil instead of false.
  EXPECT_EQ(Describe(Call("LoadAliasedAnimList", {Str("chef")})), "nil");

  Call("LoadAliasedAnimList", {CookList()});
  Gfx::SkeletonData* skeleton = zone.GetSkeleton(Id("cook"));
  ASSERT_NE(skeleton, nullptr);
  // Kept so that the check after the unload can confirm the event's entry has left the zone.
  const uint32_t first_event = InBank(*skeleton, "global_bank", "stroll")->GetEvent(0)->key;
  // The list unload removes both banks, the event entries and the animation data. The skeleton
  // keeps the one reference that the list load took.
  Call("UnloadAliasedAnimList", {CookList()});
  EXPECT_EQ(skeleton->GetAnimBank(0, kBank), nullptr);
  EXPECT_EQ(skeleton->GetAnimBank(0, Id("combat")), nullptr);
  EXPECT_EQ(zone.GetAnimEventEntry(first_event), nullptr);
  EXPECT_EQ(zone.GetAnimData(Id("walk")), nullptr);
  EXPECT_EQ(skeleton->GetCount(), 1);
  // Only this skeleton unload gives that reference back and takes the skeleton out of the zone.
  Call("UnloadSkeleton", {Struct({{"model_name", Str("cook")}, {"skeleton_name", Str("cook.body")}, {"category", Str("people")}})});
  EXPECT_EQ(zone.GetSkeleton(Id("cook")), nullptr);
  Call("UnloadAliasedAnimList", {CookList()});  // no skeleton: nothing
}

TEST_F(AssetNatives, TheSoundAndSoundSetRowsDoNothingWithAnyArguments) {
  Zone& zone = Enter("level");
  // Taken before the calls, to show that none of them uses an event id.
  const uint32_t next_event = zone.GetNextEventId();
  // Each of these four natives returns nil both with no arguments and with a struct, an integer
  // and an identifier.
  for (const char* name : {"LoadSound", "LoadSoundSets", "UnloadSound", "UnloadSoundSets"}) {
    EXPECT_EQ(Describe(Call(name)), "nil") << name;
    EXPECT_EQ(Describe(Call(name, {Struct({{"file", Str("x")}}), NativeCall::Int(2), Ident("y")})), "nil") << name;
  }
  EXPECT_EQ(Assets().GetCurrentZone(), &zone);
  EXPECT_EQ(zone.GetNextEventId(), next_event);
}

TEST_F(AssetNatives, AStringTheStringHeapCannotHoldMakesTheNativeDoNothing) {
  disc_.Write("models/oven/oven.model.wii", model_file(false));
  WriteImage("icon", SmallImage(0x1C0));
  Zone& zone = Enter("level");
  // Three names of 50,000 characters do not fit the heap together.
  const std::string wide(50000, 'w');
  // Even with a short model_name, the long variation and category make this call load nothing.
  Call("LoadModel", {Struct({{"model_name", Str("oven")},
                             {"model_variation", Str(wide.c_str())},
                             {"model_category", Str(wide.c_str())}})});
  Call("LoadModel", {Struct({{"model_name", Str(wide.c_str())}, {"model_variation", Str(wide.c_str())},
                             {"model_category", Str(wide.c_str())}})});
  // Past what a heap string holds at all.
  Call("LoadImage", {Str(std::string(70000, 'i').c_str())});
  // Neither failed call left a model behind. The plain calls after it still load, so the failures
  // left the string heap usable.
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
  Call("LoadModel", {Struct({{"model_name", Str("oven")}})});
  EXPECT_NE(zone.GetModel(Id("oven")), nullptr);
  Call("LoadImage", {Str("icon")});
  EXPECT_NE(zone.GetImage(Id("icon")), nullptr);
}

TEST_F(AssetNatives, AFullLoadAndUnloadBalancesAndTheZoneGoesCleanly) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  WriteAnim("anims/run");
  WriteAnim("anims/idle");
  disc_.Write("models/oven/oven.model.wii", model_file(false));
  WriteImage("icon", SmallImage(0x1C0));
  Support::MaterialDesc material;
  material.checksum = 10;
  material.name_checksum = 11;
  WriteMaterialLibrary("kitchen", {material});
  const Qel::Variant skeleton = Struct({{"model_name", Str("cook")}, {"skeleton_name", Str("cook.body")}, {"category", Str("people")}});
  const Qel::Variant oven = Struct({{"model_name", Str("oven")}});
  const Qel::Variant idle = Struct({{"file", Str("anims/idle")}, {"events", Array({EventAt(1)})}});
  auto load_all = [&] {
    Call("LoadSkeleton", {skeleton});
    Call("LoadAliasedAnimList", {CookList()});
    Call("LoadAnim", {idle});
    Call("LoadModel", {oven});
    Call("LoadImage", {Str("icon")});
    Call("LoadMaterialLibrary", {Str("kitchen")});
  };
  auto unload_all = [&] {
    Call("UnloadMaterialLibrary", {Str("kitchen")});
    Call("UnloadImage", {Str("icon")});
    Call("UnloadModel", {oven});
    Call("UnloadAnim", {idle});
    Call("UnloadAliasedAnimList", {CookList()});
    Call("UnloadSkeleton", {skeleton});
  };
  // A first round in a zone of its own, so that what the archives keep is there already.
  Zone& first = Enter("first");
  load_all();
  ASSERT_NE(first.GetSkeleton(Id("cook")), nullptr);
  Call("DestroyZone", {Ident("first")});

  // Measured after the first zone is gone, so destroying level should bring the count back to
  // this.
  Mem::Allocator* heap = Mem::g_Manager->GetCurrentAllocator();
  const uint32_t used = heap->NumUsedBlocks();
  Zone& zone = Enter("level");
  // Each round takes two skeleton references, one by LoadSkeleton and one by the list: 2 after one
  // round, 4 after two.
  load_all();
  Gfx::SkeletonData* cook = zone.GetSkeleton(Id("cook"));
  ASSERT_NE(cook, nullptr);
  EXPECT_EQ(cook->GetCount(), 2);
  ASSERT_NE(zone.GetModel(Id("oven")), nullptr);
  ASSERT_NE(zone.GetMaterialLibrary(Id("kitchen")), nullptr);
  load_all();
  EXPECT_EQ(cook->GetCount(), 4);
  EXPECT_EQ(zone.GetModel(Id("oven"))->GetCount(), 2);
  EXPECT_EQ(zone.GetImage(Id("icon"))->GetCount(), 2);
  EXPECT_EQ(zone.GetAnimation(Id("idle"))->GetCount(), 2);
  // One unload_all drops the skeleton and each other counted asset by one. The material library is
  // gone after a single unload, though it was loaded twice.
  unload_all();
  // The skeleton references the lists took stay: their unloads leave them.
  EXPECT_EQ(cook->GetCount(), 3);
  EXPECT_EQ(zone.GetModel(Id("oven"))->GetCount(), 1);
  EXPECT_EQ(zone.GetImage(Id("icon"))->GetCount(), 1);
  EXPECT_EQ(zone.GetAnimation(Id("idle"))->GetCount(), 1);
  EXPECT_EQ(zone.GetMaterialLibrary(Id("kitchen")), nullptr);
  // The second unload_all empties the zone of these assets, yet the two list references keep the
  // skeleton at 2.
  unload_all();
  EXPECT_EQ(zone.GetModel(Id("oven")), nullptr);
  EXPECT_EQ(zone.GetImage(Id("icon")), nullptr);
  EXPECT_EQ(zone.GetAnimation(Id("idle")), nullptr);
  EXPECT_EQ(zone.GetAnimData(Id("walk")), nullptr);
  EXPECT_EQ(cook->GetCount(), 2);
  EXPECT_EQ(cook->GetAnimBank(0, kBank), nullptr);
  // Destroying the zone frees what remains, so the block count returns to the one measured.
  Call("DestroyZone", {Ident("level")});
  EXPECT_EQ(heap->NumUsedBlocks(), used);
}

// Engine code holds one reference on each kind of counted asset; the script unloads find
// no reference of the scripts' there and leave every one, however often they run.
TEST_F(AssetNatives, ScriptUnloadsLeaveTheReferencesEngineCodeHolds) {
  WriteSkeleton();
  WriteAnim("anims/walk");
  WriteAnim("anims/idle");
  disc_.Write("models/oven/oven.model.wii", model_file(false));
  WriteImage("icon", SmallImage(0x1C0));
  Zone& zone = Enter("level");
  Spt::Ref<Gfx::Image> icon = zone.LoadImage2D("icon");
  // Engine loads with the fourth argument true, each of which leaves a count of 1, as checked
  // after the unloads.
  Gfx::Model* oven = zone.LoadModel("oven", nullptr, nullptr, true, false);
  Gfx::SkeletonData* cook = zone.LoadSkeletonData("cook", "cook.body", "people", true);
  Gfx::Animation* idle = zone.LoadAnim("anims/idle.wii", 0, nullptr, true);
  ASSERT_TRUE(icon);
  ASSERT_NE(oven, nullptr);
  ASSERT_NE(cook, nullptr);
  ASSERT_NE(idle, nullptr);
  const Qel::Variant walk = Array({Struct({{"alias", Ident("stroll")}, {"file", Str("anims/walk")}})});
  Qel::HBHandle<Qel::ArrayInterface> entries;
  ASSERT_TRUE(walk.Get(entries));
  // The list's animations go straight into the default bank, so the bank and its reference belong
  // to engine code and not to a script.
  Assets().LoadAliasedAnims(cook, entries, kBank, 0, true);
  Gfx::AnimationBank* bank = cook->GetAnimBank(0, kBank);
  ASSERT_NE(bank, nullptr);

  const Qel::Variant list = Struct({{"skeleton", Str("cook.body")}, {"model", Str("cook")}, {"category", Str("people")},
                                    {"animations", walk}});
  // Two rounds show that repeated script unloads still find nothing of their own to release.
  for (int round = 0; round < 2; ++round) {
    Call("UnloadImage", {Str("icon")});
    Call("UnloadModel", {Struct({{"model_name", Str("oven")}})});
    Call("UnloadSkeleton", {Struct({{"model_name", Str("cook")}, {"skeleton_name", Str("cook.body")}, {"category", Str("people")}})});
    Call("UnloadAnim", {Struct({{"file", Str("anims/idle")}})});
    Call("UnloadAliasedAnimList", {list});
  }
  EXPECT_EQ(zone.GetImage(Id("icon")), icon.Get());
  EXPECT_EQ(icon->GetCount(), 1);
  EXPECT_EQ(zone.GetModel(Id("oven")), oven);
  EXPECT_EQ(oven->GetCount(), 1);
  EXPECT_EQ(zone.GetSkeleton(Id("cook")), cook);
  EXPECT_EQ(cook->GetCount(), 1);
  EXPECT_EQ(zone.GetAnimation(Id("idle")), idle);
  EXPECT_EQ(idle->GetCount(), 1);
  // The engine load gave idle no events, and the unloads added or removed none.
  EXPECT_EQ(idle->GetNumEvents(), 0);
  EXPECT_EQ(cook->GetAnimBank(0, kBank), bank);
  EXPECT_EQ(bank->GetCount(), 1);
  EXPECT_NE(InBank(*cook, "global_bank", "stroll"), nullptr);

  // The scripts' own references come and go as before, and only those.
  Call("LoadImage", {Str("icon")});
  Call("LoadModel", {Struct({{"model_name", Str("oven")}})});
  EXPECT_EQ(icon->GetCount(), 2);
  EXPECT_EQ(oven->GetCount(), 2);
  // After one script load of each, the first unload drops the script reference, and the second
  // finds none and leaves the engine's.
  for (int round = 0; round < 2; ++round) {
    Call("UnloadImage", {Str("icon")});
    Call("UnloadModel", {Struct({{"model_name", Str("oven")}})});
  }
  EXPECT_EQ(icon->GetCount(), 1);
  EXPECT_EQ(oven->GetCount(), 1);
}

TEST_F(AssetNatives, AnUnbalancedScriptUnloadLeavesACountOfNothingAtNothing) {
  disc_.Write("models/oven/oven.model.wii", model_file(false));
  Zone& zone = Enter("level");
  // Loaded for the 3D layer: no one holds a reference.
  Gfx::Model* oven = zone.LoadModel("oven", nullptr, nullptr, false, false);
  ASSERT_NE(oven, nullptr);
  // The unload finds no reference to drop, and the model stays in the zone at count 0.
  Call("UnloadModel", {Struct({{"model_name", Str("oven")}})});
  EXPECT_EQ(zone.GetModel(Id("oven")), oven);
  EXPECT_EQ(oven->GetCount(), 0);
}

// An image the 2D layer loaded is held by no one; a stray unload must not take it below 0,
// where the zone would leave it behind.
TEST_F(AssetNatives, TheZoneFreesAnImageItsScriptsUnloadedOnceTooOften) {
  WriteImage("icon", SmallImage(0x1C0));
  // A first round, so that what the archives keep is there already.
  Enter("first").LoadImage2D("icon");
  Call("DestroyZone", {Ident("first")});

  // Measured after the first zone's load and destruction, so the only difference left is what this
  // zone takes.
  Mem::Allocator* heap = Mem::g_Manager->GetCurrentAllocator();
  const uint32_t used = heap->NumUsedBlocks();
  Zone& zone = Enter("menu");
  Gfx::Image* icon = zone.LoadImage2D("icon");
  ASSERT_NE(icon, nullptr);
  // The stray unload leaves the count at 0 and not below it, so destroying the zone frees the
  // image and the block count returns to the one measured.
  Call("UnloadImage", {Str("icon")});
  EXPECT_EQ(icon->GetCount(), 0);
  Call("DestroyZone", {Ident("menu")});
  EXPECT_EQ(heap->NumUsedBlocks(), used);
}

// The sample and definition rows hand their structs to the sound layer.
class AssetSoundNatives : public Support::SoundLayerTest {
 protected:
  void SetUp() override {
    SoundLayerTest::SetUp();
    // asset.o is written before Start so that it is on disc. Registering the installer afterwards
    // adds the asset natives to the machine.
    disc_.Write("scripts/asset.o", Support::AssembleScript(Support::kEmptyModule));
    Start();
    Machine().RegisterModule(&Asset::s_asset_module_installer);
    call_ = std::make_unique<NativeCall>(Machine());
  }
  void TearDown() override {
    call_.reset();
    SoundLayerTest::TearDown();
  }
  Qel::Variant Call(const char* name, std::vector<Qel::Variant> args = {}) { return (*call_)("asset", name, args); }

  std::unique_ptr<NativeCall> call_;
};

TEST_F(AssetSoundNatives, SamplesAndDefinitionsLoadAndUnloadThroughTheSoundLayer) {
  const checksum32 a = Crc::GenerateCRCFromString("a");
  // Each key of the struct names a sample, and its "file" gives the sample file. Unloading the
  // same struct removes the sample.
  Call("LoadSamples", {Struct({{"a", Struct({{"file", String("a")}})}})});
  ASSERT_NE(Layer().GetSample(a), nullptr);
  Call("UnloadSamples", {Struct({{"a", Struct({{"file", String("a")}})}})});
  EXPECT_EQ(Layer().GetSample(a), nullptr);
  Call("LoadSamples", {String("a")});  // no struct: nothing
  EXPECT_EQ(Layer().GetSample(a), nullptr);

  Layer().LoadSamples(AllSamples());
  const Qel::Variant defs = Struct({{"beep", Struct({{"Sequence", Array({Struct({{"Samples", Idents({"a"})}})})}})}});
  // A definition loaded under a bank is keyed by the sum of the bank's CRC and its name's CRC.
  const checksum32 beep = Crc::GenerateCRCFromString("ui") + Crc::GenerateCRCFromString("beep");
  Call("LoadSoundDefs", {Struct({{"bank", Ident("ui")}, {"defs", defs}})});
  ASSERT_NE(Layer().GetSoundDef(beep), nullptr);
  Call("UnloadSoundDefs", {Struct({{"bank", Ident("ui")}, {"defs", defs}})});
  EXPECT_EQ(Layer().GetSoundDef(beep), nullptr);
  Call("LoadSoundDefs", {Struct({{"defs", defs}})});  // bank 0
  // With bank 0, the key is just the CRC of beep.
  EXPECT_NE(Layer().GetSoundDef(Crc::GenerateCRCFromString("beep")), nullptr);
  Call("LoadSoundDefs", {Struct({{"bank", Ident("ui")}})});  // no "defs": nothing
}

}  // namespace
