// Modulator trees built from script descriptions, evaluated as the effects evaluate them.

#include "script/host/modulator_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/modulator.h"
#include "tests/support/native_call.h"
#include "tests/support/script_values.h"
#include "tests/support/vm_machine.h"

namespace {

using Qel::Variant;
using Support::NativeCall;
using Member = Support::ScriptValues::Member;

class ModulatorTree : public testing::Test {
 protected:
  // s_user_param is shared static state; zeroing every entry keeps a value set by one test from
  // reaching the next.
  void TearDown() override {
    for (float& param : Spt::Modulator::s_user_param) param = 0.0f;
  }

  // The tree built from {"size" = value}.
  void Build(Spt::ModulatableValue& out, const Variant& value) {
    // Wraps value as the single member "size" of a struct and builds the tree read from that
    // member into out.
    Script::CreateModulatorTree(out, values_.StructHandle({{"size", value}}), "size");
  }
  // Builds into a fresh value and evaluates it once.
  float Evaluate(const Variant& value) {
    Spt::ModulatableValue out;
    Build(out, value);
    return out.GetValue();
  }
  Variant Node(const char* type, std::vector<Member> members) {
    // The node kind is an identifier in the "type" member, appended after the other members.
    members.push_back({"type", values_.Ident(type)});
    return values_.Struct(members);
  }
  static Variant Num(float value) { return NativeCall::Number(value); }
  static Variant Int(int value) { return NativeCall::Int(value); }

  Support::VmMachine machine_;
  Support::ScriptValues values_{*machine_};
};

TEST_F(ModulatorTree, NumbersBecomeConstantsAndStructsTheirKindsOfNode) {
  // Read by the user-parameter case below, whose index is 2.
  Spt::Modulator::s_user_param[2] = 7.0f;
  // Angles are in degrees, so sine of 90 gives 1. The nested case evaluates to 2 + 3 × 4 = 14.
  // Type names match whatever their case, as MOD_COSINE shows.
  const struct {
    const char* what;
    Variant value;
    float expected;
  } cases[] = {
      {"a number", Num(2.5f), 2.5f},
      {"an integer", Int(3), 3.0f},
      {"a sine in degrees", Node("mod_sine", {{"Angle", Int(90)}}), 1.0f},
      {"a cosine in degrees", Node("MOD_COSINE", {{"Angle", Num(0.0f)}}), 1.0f},
      {"a sum of a product",
       Node("mod_add",
            {{"Addend1", Num(2.0f)}, {"Addend2", Node("mod_multiply", {{"Factor1", Int(3)}, {"Factor2", Int(4)}})}}),
       14.0f},
      {"a user parameter", Node("mod_userparam", {{"index", Int(2)}}), 7.0f},
      // An empty sub-value reads 0.
      {"a sum of one addend", Node("mod_add", {{"Addend2", Num(1.5f)}}), 1.5f},
      {"a product without factors", Node("mod_multiply", {}), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(Evaluate(c.value), c.expected, 1e-5f);
  }
}

TEST_F(ModulatorTree, AKeyFrameListIsReadAtTheTimeInSeconds) {
  const Variant times = values_.Array({Int(0), Int(1000)});
  const Variant keys = values_.Array({Int(0), Int(10)});
  // Keys 0 at 0 ms and 10 at 1000 ms; 0.5 s is 500 ms, halfway between them, so 5.
  EXPECT_NEAR(Evaluate(Node("mod_lerplist", {{"value", keys}, {"value_times", times}, {"time", Num(0.5f)}})), 5.0f,
              1e-5f);
  // The time is a value of its own: 0.25 + 0.5 seconds.
  const Variant sum = Node("mod_add", {{"Addend1", Num(0.25f)}, {"Addend2", Num(0.5f)}});
  // The sum evaluates to 0.75 s, which is 750 ms, giving 0.75 × 10 = 7.5.
  EXPECT_NEAR(Evaluate(Node("mod_lerplist", {{"value", keys}, {"value_times", times}, {"time", sum}})), 7.5f, 1e-5f);
  // Without times: one key holding 0.
  EXPECT_EQ(Evaluate(Node("mod_lerplist", {{"value", keys}, {"time", Num(0.5f)}})), 0.0f);
}

TEST_F(ModulatorTree, ARandomNodeWithOnlyAMinimumLeavesItsMaximumEmpty) {
  Spt::ModulatableValue out;
  Build(out, Node("mod_random", {{"Min", Int(4)}}));
  // A tree is expected as a non-zero word with its low bit clear, which is then read as a
  // Modulator pointer.
  ASSERT_NE(out.GetWord(), 0u);
  ASSERT_EQ(out.GetWord() & 1u, 0u);
  auto* node = dynamic_cast<Spt::ModulatorRandom*>(reinterpret_cast<Spt::Modulator*>(out.GetWord()));
  ASSERT_NE(node, nullptr);
  // Without a Max member the high bound stays empty, with word 0 and value 0.
  EXPECT_EQ(node->High().GetWord(), 0u);
  EXPECT_EQ(node->High().GetValue(), 0.0f);
  // Resets the random state, so the value below is drawn anew and must lie between the empty
  // maximum 0 and the minimum 4.
  Spt::Modulator::ResetRandom();
  const float drawn = out.GetValue();
  EXPECT_GE(drawn, 0.0f);
  EXPECT_LE(drawn, 4.0f);
  EXPECT_EQ(out.GetValue(), drawn);  // kept until the next generation
}

TEST_F(ModulatorTree, WhatDescribesNoValueLeavesTheDefault) {
  const struct {
    const char* what;
    Variant value;
  } cases[] = {
      {"an unknown type", Node("mod_wobble", {{"Angle", Int(90)}})},
      {"a struct without a type", values_.Struct({{"Angle", Int(90)}})},
      {"a type that is no identifier", values_.Struct({{"type", Int(3)}})},
      {"a user parameter without an integer index", Node("mod_userparam", {{"index", Num(1.0f)}})},
      {"an identifier", values_.Ident("big")},
      {"an array", values_.Array({Int(1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Spt::ModulatableValue out;
    // 1.5 is stored first, so a build that leaves out alone shows up as an unchanged word.
    out = 1.5f;
    const uintptr_t before = out.GetWord();
    Build(out, c.value);
    EXPECT_EQ(out.GetWord(), before);
  }
  Spt::ModulatableValue out;
  out = 1.5f;
  // A struct without the member and a null struct handle both leave the stored 1.5 in place.
  Script::CreateModulatorTree(out, values_.StructHandle({}), "size");
  Script::CreateModulatorTree(out, Qel::HBHandle<Qel::StructInterface>(), "size");
  EXPECT_EQ(out.GetValue(), 1.5f);
}

}  // namespace
