// The "gfx" natives as scripts call them, over a recording 3D manager, the volume manager,
// a material found by name and an object whose "light" element holds a light.

#include "script/host/gfx_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "core/crc.h"
#include "core/mainloop.h"
#include "gfx/effect_object.h"
#include "gfx/gfx3d.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/volume_manager.h"
#include "obj/element.h"
#include "obj/element_factory.h"
#include "obj/manager.h"
#include "obj/object.h"
#include "script/host/host_objects.h"
#include "script/host/mainloop_module.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/native_call.h"
#include "tests/support/recording_manager3d.h"
#include "tests/support/script_host.h"
#include "tests/support/script_values.h"

namespace {

using Support::NativeCall;
using Qel::Variant;

// Colours are compared with this tolerance because each component comes from a division by 255.
constexpr float kTolerance = 1e-5f;
const checksum32 kMaterialName = Crc::GenerateCRCFromString("tile");
const checksum32 kLamp = Crc::GenerateCRCFromString("lamp");
const checksum32 kCrate = Crc::GenerateCRCFromString("crate");

// A run-time material with one base pass.
class OnePassMaterial : public Gfx::Material {
 public:
  uint32_t Sizeof() const override { return sizeof(OnePassMaterial); }
  void PostLoad() override {}
  void BindTextures(Gfx::TextureLib*) override {}
  // Only pass 0 exists; SetMaterialColor writes its colour there, which the tests read back as
  // pass.color.
  Gfx::PerPassData* GetBasePass(int index) override { return index == 0 ? &pass : nullptr; }
  Gfx::Texture* GetTexture(int) const override { return nullptr; }
  void ApplyStateChanges(int) override {}

  Gfx::PerPassData pass;
};

// An element of type "light" that answers the light it is given.
class LampElement : public Obj::Element, public Script::LightSource {
 public:
  static Obj::Element* s_Create() { return new LampElement; }
  // Clone copies into the object pool under the same "light" type name.
  Obj::Element* Clone() const override { return Obj::CloneInPool(*this, s_Type()); }
  checksum32 GetDerivedName() const override { return s_Type(); }
  Gfx::Light* GetLight() override { return light; }
  static checksum32 s_Type() { return Crc::GenerateCRCFromString("light"); }

  // Stays null until MakeObject sets it, and GetLight hands it back as it is.
  Gfx::Light* light = nullptr;
};

OnePassMaterial* g_material = nullptr;

// Installed as the manager's lookup: only "tile" finds a material, and any other checksum finds
// none.
Gfx::Material* material_by_name(checksum32 name) { return name == kMaterialName ? g_material : nullptr; }

// A blur object, so that the manager keeps the blur intensities it is given.
class NullEffect : public Gfx::EffectObject {
 public:
  void Capture() override {}
  void Apply() override {}
};

// A NUL would end the C string early; uppercase letters are rejected as well, so a found name
// holds neither.
bool folds_or_ends(char c) { return c == '\0' || (c >= 'A' && c <= 'Z'); }

// A key name whose checksum is `checksum`: four bytes after a prefix choose the table
// entries the checksum is made of, since the prefix's own bits are shifted out by them.
std::string NameWithChecksum(checksum32 checksum) {
  // Each last letter changes the prefix's CRC state and so the four appended bytes, giving up to
  // 26 tries at a name free of rejected characters.
  for (char last = 'a'; last <= 'z'; ++last) {
    std::string name = std::string("depth_") + last;
    uint8_t entries[4] = {};
    uint32_t wanted = checksum;
    // Works from the top byte down: each step keeps the last table entry whose top byte matches
    // the wanted top byte, XORs that entry out and shifts the next byte up; a byte with no match
    // leaves entry 0.
    for (int k = 3; k >= 0; --k) {
      for (int j = 0; j < 256; ++j) {
        if ((Crc::s_CRCTable[j] >> 24) == (wanted >> 24)) entries[k] = static_cast<uint8_t>(j);
      }
      wanted = (wanted ^ Crc::s_CRCTable[entries[k]]) << 8;
    }
    // Starting from the prefix's CRC, each appended character is chosen so that (state ^
    // character) & 0xFF indexes the chosen entry, and the state then moves on by shifting right 8
    // and XORing that entry.
    uint32_t state = Crc::GenerateCRCFromString(name.c_str());
    for (uint8_t entry : entries) {
      name += static_cast<char>((state ^ entry) & 0xFF);
      state = (state >> 8) ^ Crc::s_CRCTable[entry];
    }
    // The whole CRC is recomputed, so a name is returned only if it really hashes to the checksum.
    if (std::none_of(name.begin(), name.end(), folds_or_ends) && Crc::GenerateCRCFromString(name.c_str()) == checksum) {
      return name;
    }
  }
  // The empty string returned after the failure makes the calling test's struct key useless, so
  // its expectations fail too.
  ADD_FAILURE() << "no name for " << checksum;
  return "";
}

class GfxModule : public Support::ScriptHostTest {
 protected:
  // The gfx module is registered only after Boot succeeds, and the recording manager becomes the
  // global 3D manager before any native runs; TearDown undoes each step in reverse order, so no
  // global is left pointing at freed memory.
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    WriteScripts({{"scripts/empty.o", Support::kEmptyModule}});
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(Machine().RegisterModule(&Script::GFX_Module));
    call_ = std::make_unique<NativeCall>(Machine());
    values_ = std::make_unique<Support::ScriptValues>(Machine());
    manager_ = new Support::RecordingManager3D;
    Gfx::g_Manager3D = manager_;
    manager_->SetMaterialByNameLookup(&material_by_name);
    Gfx::VolumeManager::Setup();
    material_ = std::make_unique<OnePassMaterial>();
    g_material = material_.get();
    Obj::ElementFactory::Setup();
    Obj::Manager::Setup();
  }
  void TearDown() override {
    Obj::Manager::Shutdown();
    Obj::ElementFactory::Shutdown();
    g_material = nullptr;
    material_.reset();
    Gfx::VolumeManager::Shutdown();
    Gfx::g_Manager3D = nullptr;
    delete manager_;
    values_.reset();
    call_.reset();
    Support::ScriptHostTest::TearDown();
  }

  // Runs the named gfx native through the machine and returns what it answers.
  Variant Gfx(const char* name, std::vector<Variant> args = {}) { return (*call_)("gfx", name, std::move(args)); }
  Variant Id(const char* text) const { return call_->Ident(text); }
  Variant Array(const std::vector<Variant>& elements) const { return values_->Array(elements); }
  Variant Struct(const std::vector<Support::ScriptValues::Member>& members) const {
    return values_->Struct(members);
  }
  static Variant Num(float value) { return NativeCall::Number(value); }
  static Variant Int(int value) { return NativeCall::Int(value); }
  Variant Rgb(int r, int g, int b) const { return Array({Int(r), Int(g), Int(b)}); }

  // An object of that name in the current zone, with a "light" element when asked.
  Obj::Object* MakeObject(checksum32 name, Gfx::Light* light) {
    auto* object = new Obj::Object;
    object->SetName(name);
    // Each object takes a fresh id from the manager before it is added.
    object->SetId(Obj::g_Manager->TakeNextObjectId());
    EXPECT_TRUE(Obj::g_Manager->AddObject(object));
    if (light != nullptr) {
      // The cast relies on RegisterLampType having made LampElement the creator for "light"; a
      // null result is reported and the light is not set.
      auto* lamp = static_cast<LampElement*>(object->CreateElement(LampElement::s_Type(), {}));
      EXPECT_NE(lamp, nullptr);
      if (lamp != nullptr) lamp->light = light;
    }
    return object;
  }
  static void RegisterLampType() {
    // Must run before MakeObject asks for a light element.
    Obj::g_ElementFactory->RegisterElement("light", &LampElement::s_Create, sizeof(LampElement), 4);
  }

  static void ExpectColor(const Gfx::Color& color, float r, float g, float b, float a) {
    EXPECT_NEAR(color.r, r, kTolerance);
    EXPECT_NEAR(color.g, g, kTolerance);
    EXPECT_NEAR(color.b, b, kTolerance);
    EXPECT_NEAR(color.a, a, kTolerance);
  }
  // Gives -1 when the value is no array, the index is missing or the element is no number, so a
  // wrong answer fails the comparison that follows.
  static float Element(const Variant& array, int index) {
    Qel::HBHandle<Qel::ArrayInterface> handle;
    Variant element;
    float number = -1.0f;
    if (array.Get(handle) && handle && handle->GetValueByIndex(index, element)) element.Get(number);
    return number;
  }
  // -1 marks a value that is no array.
  static int Entries(const Variant& array) {
    Qel::HBHandle<Qel::ArrayInterface> handle;
    return array.Get(handle) && handle ? handle->Entries() : -1;
  }

  // Made under the engine's memory, and gone before it.
  Support::RecordingManager3D* manager_ = nullptr;
  std::unique_ptr<OnePassMaterial> material_;
  std::unique_ptr<NativeCall> call_;
  std::unique_ptr<Support::ScriptValues> values_;
};

// Runs a row of the "mainloop" table as the machine calls it.
void MainLoop(const char* name, std::vector<Variant> args) {
  // Walks the table up to the row with a null name and calls the matching row with an empty thread
  // handle; the row's result is dropped.
  for (const Qel::NativeFunctionInfo* row = Script::s_mlp_function_table; row->name; ++row) {
    if (std::strcmp(row->name, name) != 0) continue;
    Qel::Params params{static_cast<int32_t>(args.size()), args.data()};
    Variant result;
    row->function(Qel::Handle<Qel::ThreadInterface>(), &params, result);
    return;
  }
  ADD_FAILURE() << "no row " << name;
}

TEST(GfxTable, HoldsItsTwentyOneRowsInOrderAndNoScriptFile) {
  const char* const names[] = {"SetMaterialColor", "SetShadowVolumeColor", "SetLightVolumeColor",
                               "SetBackgroundFogColor", "SetBackgroundColor", "GetBackgroundColor", "SetFog",
                               "SetAmbientLightColor", "SetLightColor", "SetLightIntensity", "ScreenToWorld",
                               "WorldToScreen", "GetScreenSize", "CreateRenderTask", "DestroyRenderTask",
                               "EnableRendering", "SetFullScreenBlur0To100", "ResetFullScreenBlur",
                               "EnableHDREffect", "PlayMaterialAnimation", "StopMaterialAnimation"};
  int rows = 0;
  for (const Qel::NativeFunctionInfo* row = Script::gfx_native_info; row->name; ++row, ++rows) {
    // Stops before reading past the 21 expected names if the table has more rows.
    ASSERT_LT(rows, 21);
    EXPECT_STREQ(row->name, names[rows]);
  }
  EXPECT_EQ(rows, 21);
  EXPECT_STREQ(Script::GFX_Module.name, "gfx");
  EXPECT_EQ(Script::GFX_Module.file_name, nullptr);
}

TEST_F(GfxModule, MaterialColourIsScaledFromTheArrayWithAnAlphaOfOneUnlessGiven) {
  Gfx("SetMaterialColor", {Id("tile"), Rgb(255, 0, 0)});
  // Components are divided by 255, and a missing alpha is taken as 1: alpha 1/255 here, 255/255 =
  // 1.0 when 255 is given.
  ExpectColor(material_->pass.color, 1.0f, 0.0f, 0.0f, 1.0f / 255.0f);
  Gfx("SetMaterialColor", {Id("tile"), Array({Int(255), Int(0), Int(0), Int(255)})});
  ExpectColor(material_->pass.color, 1.0f, 0.0f, 0.0f, 1.0f);
  // A colour that is no array, or a material nobody knows, changes nothing.
  Gfx("SetMaterialColor", {Id("tile"), Int(7)});
  Gfx("SetMaterialColor", {Id("stone"), Rgb(0, 255, 0)});
  // With the material argument left out, the array is not taken as a material name.
  Gfx("SetMaterialColor", {Rgb(0, 255, 0)});
  ExpectColor(material_->pass.color, 1.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(GfxModule, VolumeBackgroundAndAmbientColoursReachTheirOwners) {
  Gfx("SetShadowVolumeColor", {Array({Int(51), Int(102), Int(153), Int(204)})});
  Gfx("SetLightVolumeColor", {Rgb(255, 255, 0)});
  Gfx("SetAmbientLightColor", {Rgb(0, 0, 255)});
  // 51, 102, 153 and 204 over 255 give 0.2, 0.4, 0.6 and 0.8.
  ExpectColor(Gfx::g_ManagerVolume->GetVolumeColor(Gfx::VolumeType::Shadow), 0.2f, 0.4f, 0.6f, 0.8f);
  ExpectColor(Gfx::g_ManagerVolume->GetVolumeColor(Gfx::VolumeType::Light), 1.0f, 1.0f, 0.0f, 1.0f / 255.0f);
  ExpectColor(manager_->GetSceneAmbientColor(), 0.0f, 0.0f, 1.0f, 1.0f / 255.0f);

  Gfx("SetBackgroundFogColor", {Array({Int(255), Int(0), Int(0), Int(255)})});
  ExpectColor(manager_->GetBackgroundColor(), 1.0f, 0.0f, 0.0f, 1.0f);
  // A number element is accepted alongside integers, and the non-array call that follows leaves
  // the colour alone; GetBackgroundColor answers on the 0–255 scale with four elements.
  Gfx("SetBackgroundColor", {Array({Num(51.0f), Int(102), Int(0), Int(255)})});
  Gfx("SetBackgroundColor", {Num(3.0f)});
  const Variant color = Gfx("GetBackgroundColor");
  ASSERT_EQ(Entries(color), 4);
  EXPECT_NEAR(Element(color, 0), 51.0f, 1e-3f);
  EXPECT_NEAR(Element(color, 1), 102.0f, 1e-3f);
  EXPECT_NEAR(Element(color, 2), 0.0f, 1e-3f);
  EXPECT_NEAR(Element(color, 3), 255.0f, 1e-3f);
}

TEST_F(GfxModule, FogChangesOnlyWithAnEnabledFlag) {
  manager_->EnableFog(true, true);
  manager_->SetFogDepths(0.2f, 0.3f);
  // Neither a struct without Enabled nor an integer 0 counts as the flag, so fog stays on; only a
  // bool switches it.
  Gfx("SetFog", {Struct({})});
  Gfx("SetFog", {Struct({{"Enabled", Int(0)}})});
  EXPECT_TRUE(manager_->IsFogEnabled());
  Gfx("SetFog", {Struct({{"Enabled", NativeCall::Bool(false)}})});
  EXPECT_FALSE(manager_->IsFogEnabled());
  // Switching fog off leaves the depths as they were.
  EXPECT_NEAR(manager_->GetFogStart(), 0.2f, kTolerance);
  EXPECT_NEAR(manager_->GetFogEnd(), 0.3f, kTolerance);

  Gfx("SetFog", {Struct({{"Enabled", NativeCall::Bool(true)}})});
  EXPECT_TRUE(manager_->IsFogEnabled());
  // Enabling without depth keys sets the depths to 0.5 and 0.95, replacing 0.2 and 0.3.
  EXPECT_NEAR(manager_->GetFogStart(), 0.5f, kTolerance);
  EXPECT_NEAR(manager_->GetFogEnd(), 0.95f, kTolerance);
}

TEST_F(GfxModule, FogDepthsAreReadUnderTheirKeyChecksums) {
  // The keys come from checksums alone: the first feeds the start depth and the second the end,
  // and the integer 1 is read as 1.0.
  Gfx("SetFog", {Struct({{"Enabled", NativeCall::Bool(true)},
                          {NameWithChecksum(0x9076A043), Num(0.25f)},
                          {NameWithChecksum(0x09733651), Int(1)}})});
  EXPECT_NEAR(manager_->GetFogStart(), 0.25f, kTolerance);
  EXPECT_NEAR(manager_->GetFogEnd(), 1.0f, kTolerance);
}

TEST_F(GfxModule, FullScreenBlurStartsOnlyAboveOneHundredth) {
  manager_->SetEffectObject(Gfx::EffectSlot::Blur, Mem::New<NullEffect>());
  // -1 when the effect is off, so an off effect is told apart from one running at 0.
  const auto blur = [this] {
    return manager_->IsEffectEnabled(Gfx::kEffectFullScreenBlur) ? Gfx::g_full_screen_blur_intensity : -1.0f;
  };
  Gfx("SetFullScreenBlur0To100", {Int(150)});
  // 150 over 100 is 1.5, held at 1.0.
  EXPECT_FLOAT_EQ(blur(), 1.0f);
  Gfx("SetFullScreenBlur0To100", {Int(1)});  // 0.01 is not above 0.01: the blur stops
  EXPECT_FLOAT_EQ(blur(), 0.0f);
  Gfx("ResetFullScreenBlur");
  // Each value is pushed and the top one shows: after 50 and 80 the intensity is 0.8.
  Gfx("SetFullScreenBlur0To100", {Num(50.0f)});
  Gfx("SetFullScreenBlur0To100", {Num(80.0f)});
  EXPECT_FLOAT_EQ(blur(), 0.8f);
  Gfx("SetFullScreenBlur0To100");  // stops the last one; the first blurs again
  EXPECT_FLOAT_EQ(blur(), 0.5f);
  Gfx("SetFullScreenBlur0To100", {Num(-20.0f)});
  Gfx("SetFullScreenBlur0To100", {Id("much")});
  EXPECT_EQ(blur(), -1.0f);  // both stop: the stack is empty
  Gfx("SetFullScreenBlur0To100", {Num(50.0f)});
  // Reset empties the stack at once and sets the intensity back to 0.
  Gfx("ResetFullScreenBlur");
  EXPECT_EQ(blur(), -1.0f);
  EXPECT_EQ(Gfx::g_full_screen_blur_intensity, 0.0f);
}

TEST_F(GfxModule, SwitchesWithoutAnArgumentMeanOn) {
  Gfx("EnableHDREffect");
  EXPECT_TRUE(manager_->IsEffectEnabled(Gfx::kEffectHDR));
  Gfx("EnableHDREffect", {NativeCall::Bool(false)});
  EXPECT_FALSE(manager_->IsEffectEnabled(Gfx::kEffectHDR));

  // initialize prepares the render task that instance_stage_runs calls; ClearCalls empties the
  // recording, so only that one pass is searched for the instance stage.
  manager_->initialize();
  const auto instance_stage_runs = [this] {
    manager_->ClearCalls();
    manager_->GetRenderTask()->vCall();
    return !manager_->Only({"render_instances"}).empty();
  };
  Gfx("EnableRendering", {NativeCall::Bool(false)});
  EXPECT_FALSE(instance_stage_runs());
  Gfx("EnableRendering");
  EXPECT_TRUE(instance_stage_runs());
}

struct AnimationCase {
  const char* what;
  std::vector<std::pair<const char*, int>> ranges;  // field, start; the end is start + 30
  const char* play_type;
  const char* dir;
  uint32_t start, end;
  uint8_t play_mode;
  int8_t direction;
};

TEST_F(GfxModule, MaterialAnimationsTakeTheirRangeAndModesFromTheStruct) {
  // Each range field gets an end 30 past its start: frames count at 30 a second, so frames 0 to 30
  // give 0 to 999; no play type and "once" both give 0x81, "loop" 0x82 and "ping_pong" 0x83, and
  // "backwards" sets direction 1.
  const AnimationCase cases[] = {
      {"frames at 30 a second", {{"frame_range", 0}}, nullptr, nullptr, 0, 999, 0x81, 0},
      {"frames win over a range", {{"range", 100}, {"frame_range", 0}}, "loop", nullptr, 0, 999, 0x82, 0},
      {"a range in ms", {{"range", 100}}, "ping_pong", "backwards", 100, 130, 0x83, 1},
      {"a time range without a range", {{"time_range", 40}}, "once", "forward", 40, 70, 0x81, 0},
      {"a range wins over a time range", {{"range", 5}, {"time_range", 40}}, nullptr, nullptr, 5, 35, 0x81, 0},
      {"nothing", {}, nullptr, nullptr, 0, 0, 0x81, 0},
  };
  // The same material plays again in each case, so each case overwrites what the last one set.
  for (const AnimationCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Support::ScriptValues::Member> members{{"material", Id("tile")}};
    for (const auto& [name, start] : c.ranges) members.push_back({name, Array({Int(start), Int(start + 30)})});
    if (c.play_type != nullptr) members.push_back({"play_type", Id(c.play_type)});
    if (c.dir != nullptr) members.push_back({"dir", Id(c.dir)});
    Gfx("PlayMaterialAnimation", {Struct(members)});
    EXPECT_EQ(material_->GetStartFrame(), c.start);
    EXPECT_EQ(material_->GetEndFrame(), c.end);
    EXPECT_EQ(material_->GetPlayMode(), c.play_mode);
    EXPECT_EQ(material_->GetDirection(), c.direction);
    // With no speed field the speed is 32767.
    EXPECT_EQ(material_->GetSpeed(), 32767);
  }
}

TEST_F(GfxModule, MaterialAnimationSpeedsAndRangesStayInBounds) {
  // A time range behind a range that is no array.
  Gfx("PlayMaterialAnimation", {Struct({{"material", Id("tile")},
                                        {"range", Int(3)},
                                        {"time_range", Array({Int(10), Int(20)})},
                                        {"speed", Num(0.5f)}})});
  // A "range" that is no array is passed over, and time_range is used instead.
  EXPECT_EQ(material_->GetStartFrame(), 10u);
  EXPECT_EQ(material_->GetEndFrame(), 20u);
  // 0.5 × 32767 = 16383.5, kept as 16383.
  EXPECT_EQ(material_->GetSpeed(), 16383);
  // Frame counts whose milliseconds do not fit saturate.
  Gfx("PlayMaterialAnimation", {Struct({{"material", Id("tile")},
                                        {"frame_range", Array({Int(-100000000), Int(100000000)})}})});
  // -100000000 frames is about -3.3e9 ms, beyond int32, so it is held at INT32_MIN; the end is
  // held at INT32_MAX.
  EXPECT_EQ(static_cast<int32_t>(material_->GetStartFrame()), INT32_MIN);
  EXPECT_EQ(static_cast<int32_t>(material_->GetEndFrame()), INT32_MAX);
  Gfx("PlayMaterialAnimation", {Struct({{"material", Id("tile")}, {"range", Array({Num(1e20f), Num(-1e20f)})}})});
  // Floats saturate the same way, and a start above the end is not swapped.
  EXPECT_EQ(static_cast<int32_t>(material_->GetStartFrame()), INT32_MAX);
  EXPECT_EQ(static_cast<int32_t>(material_->GetEndFrame()), INT32_MIN);

  Gfx("StopMaterialAnimation", {Id("tile")});
  EXPECT_EQ(material_->GetPlayMode(), Gfx::Material::kPlayStopped);
  // An unknown or missing material plays nothing.
  Gfx("PlayMaterialAnimation", {Struct({{"material", Id("stone")}, {"range", Array({Int(1), Int(2)})}})});
  Gfx("PlayMaterialAnimation", {Struct({{"range", Array({Int(1), Int(2)})}})});
  Gfx("StopMaterialAnimation", {Id("stone")});
  EXPECT_EQ(material_->GetPlayMode(), Gfx::Material::kPlayStopped);
}

TEST_F(GfxModule, ScreenQueriesAnswerNewContainers) {
  const Variant size = Gfx("GetScreenSize");
  const Variant width = Support::MemberOf(size, "width");
  const Variant height = Support::MemberOf(size, "height");
  EXPECT_EQ(width.Type(), Qel::VarType::Integer);
  EXPECT_EQ(height.Type(), Qel::VarType::Integer);
  int w = 0, h = 0;
  width.Get(w);
  height.Get(h);
  EXPECT_EQ(w, manager_->GetScreenWidth());
  EXPECT_EQ(h, manager_->GetScreenHeight());

  const Variant ray = Gfx("ScreenToWorld", {Array({Int(320), Int(240)})});
  const Gfx::Line expected = manager_->ScreenToWorld(Math::Vector(320.0f, 240.0f, 0.0f, 1.0f));
  const Variant start = Support::MemberOf(ray, "ray_start");
  const Variant end = Support::MemberOf(ray, "ray_end");
  ASSERT_EQ(Entries(start), 3);
  ASSERT_EQ(Entries(end), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Element(start, i), expected.start[i], 1e-3f);
    EXPECT_NEAR(Element(end, i), expected.end[i], 1e-2f);
  }
  // A position that is no array gives nil.
  EXPECT_EQ(Gfx("ScreenToWorld", {Int(3)}).Type(), Qel::VarType::Nil);

  // Converted for the menu screen: 640 by the frame-buffer height.
  const Math::Vector point(1.0f, 2.0f, -30.0f, 1.0f);
  const Math::Vector screen =
      manager_->WorldToScreen(point, Math::Vector(640.0f, static_cast<float>(manager_->GetBufferHeight()), 0.0f, 1.0f));
  const Variant answer = Gfx("WorldToScreen", {Array({Num(1.0f), Num(2.0f), Num(-30.0f)})});
  ASSERT_EQ(Entries(answer), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(Element(answer, i), screen[i], 1e-3f);
}

TEST_F(GfxModule, RenderTasksLiveUntilDestroyedAndOnlyLiveOnesAreTaken) {
  const Variant value = Gfx("CreateRenderTask");
  Qel::UserPointer pointer;
  ASSERT_TRUE(value.Get(pointer));
  // The task lives until DestroyRenderTask, carrying the type tag and priority these checks
  // expect.
  EXPECT_EQ(pointer.type, static_cast<int16_t>(0xFFFF));
  auto* task = static_cast<Tsk::BaseTask*>(pointer.pointer);
  EXPECT_EQ(task->GetPriority(), 0xFFFFFFFFu);

  // Display tasks can be added only after a display-task level is pushed; it is popped at the end
  // of the test.
  ASSERT_TRUE(Mlp::g_Manager->PushDisplayTasks());
  MainLoop("AddDisplayTask", {value});
  ASSERT_TRUE(task->InList());
  const Tsk::List* list = task->GetList();
  manager_->initialize();
  manager_->ClearCalls();
  task->vCall();  // draws the 3D manager's render list
  EXPECT_FALSE(manager_->Only({"render_instances"}).empty());

  Gfx("DestroyRenderTask", {value});
  // Destroying the task takes it off the display list it was on.
  EXPECT_TRUE(list->IsEmpty());
  // Gone: neither row takes it again (the sanitizer sees any use).
  Gfx("DestroyRenderTask", {value});
  MainLoop("AddDisplayTask", {value});
  EXPECT_TRUE(list->IsEmpty());

  // Foreign pointers: the manager's own render task, never handed out, and a script task.
  Variant own;
  own = Script::HostObjects::PointerTo(*manager_->GetRenderTask());
  // Neither pointer was handed out by CreateRenderTask, so both rows leave the list empty.
  Gfx("DestroyRenderTask", {own});
  MainLoop("AddDisplayTask", {own});
  EXPECT_TRUE(list->IsEmpty());
  Tsk::Task<Support::RecordingManager3D> script_task(
      [](Tsk::Task<Support::RecordingManager3D>&) {}, *manager_, 1);
  // The entry registers script_task as a live host object for this scope, so IsLive shows that
  // DestroyRenderTask left it alone.
  Script::HostObjectEntry entry(script_task);
  Variant foreign;
  foreign = Script::HostObjects::PointerTo(script_task);
  Gfx("DestroyRenderTask", {foreign});
  EXPECT_TRUE(Script::HostObjects::IsLive(Script::HostObjectKind::Task, &script_task));
  Mlp::g_Manager->PopDisplayTasks();
}

TEST_F(GfxModule, LightRowsReachTheObjectsLightElement) {
  RegisterLampType();
  Gfx::Light light;
  MakeObject(kLamp, &light);
  MakeObject(kCrate, nullptr);

  Gfx("SetLightColor", {Id("lamp"), Array({Int(255), Int(0), Int(0), Int(255)})});
  // 255, 0, 0, 255 over 255 is opaque red, packed the way the light stores colours.
  EXPECT_EQ(light.GetColor(), Gfx::PackColor({1.0f, 0.0f, 0.0f, 1.0f}));
  Gfx("SetLightIntensity", {Id("lamp"), Num(0.25f)});
  EXPECT_FLOAT_EQ(light.GetIntensity(), 0.25f);

  // Wrong arguments, an object without a light element, or none at all change nothing.
  Gfx("SetLightColor", {Id("lamp"), Num(1.0f)});
  Gfx("SetLightIntensity", {Id("lamp"), Id("bright")});
  // "crate" has no light element, and no object is named "nobody".
  Gfx("SetLightColor", {Id("crate"), Rgb(0, 255, 0)});
  Gfx("SetLightIntensity", {Id("nobody"), Num(3.0f)});
  EXPECT_EQ(light.GetColor(), Gfx::PackColor({1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_FLOAT_EQ(light.GetIntensity(), 0.25f);
}

}  // namespace
