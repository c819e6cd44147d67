#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obj/object_module.h"
#include "tests/obj/object_module_fixture.h"

namespace ObjTest {
namespace {

// Every native of the module given arguments of the wrong kinds: a user pointer to a
// destroyed object (its cell retired), an element where an object belongs, a pointer
// never handed out, a null pointer, and plain values. Each does nothing and answers nil,
// or the answer it gives before it reads its arguments; the sanitizers see to it that
// none reads what it should not.
class ObjectModuleKindsTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule();
    Obj::Object* doomed = Make();
    dead_ = Ptr(doomed);
    doomed->MarkForDelete(false);
    Obj::g_Manager->Update();
    holder_ = Make(Desc().Struct("elements", Desc().Struct("probe", Desc())));
    element_ = Ptr(Probe(holder_));
    stranger_ = Desc::Of(Qel::UserPointer{&stranger_target_, static_cast<int16_t>(0xFFFF)});
    null_ = Ptr(static_cast<Obj::Object*>(nullptr));
  }

  // The same value in every position.
  static std::vector<Qel::Variant> Five(const Qel::Variant& value) { return {value, value, value, value, value}; }

  std::vector<std::vector<Qel::Variant>> BadLists() const {
    return {{},
            Five(Qel::Variant()),
            Five(dead_),
            Five(element_),
            Five(stranger_),
            Five(null_),
            Five(Int(987654)),
            Five(Number(1.5f)),
            Five(Text("text")),
            Five(Bool(true)),
            {Id("probe"), element_, Id("Answer"), dead_, Id("leg")},
            {Id("Answer"), Id("probe"), element_, Of(Desc())},
            {Id("shaker"), Id("camera"), Of(Desc())}};
  }

  // What a native answers when it does nothing.
  static std::string Nothing(const std::string& name) {
    if (name == "GetNumChildObjects") return Support::Describe(Int(0));
    if (name == "ZoneExists") return Support::Describe(Bool(false));
    return Support::Describe(Qel::Variant());
  }

  static std::vector<const char*> Names() {
    std::vector<const char*> names;
    for (const Qel::NativeFunctionInfo* row = Obj::ObjectFunctionTable; row->name != nullptr; ++row) {
      names.push_back(row->name);
    }
    return names;
  }

  int stranger_target_ = 0;
  Obj::Object* holder_ = nullptr;
  Qel::Variant dead_;
  Qel::Variant element_;
  Qel::Variant stranger_;
  Qel::Variant null_;
};

TEST_F(ObjectModuleKindsTest, ADeadObjectsCellIsNoUserPointer) {
  Qel::UserPointer pointer;
  EXPECT_FALSE(dead_.Get(pointer));
}

TEST_F(ObjectModuleKindsTest, EveryNativeIgnoresArgumentsOfTheWrongKind) {
  const int objects = Obj::g_Manager->ObjectCount();
  const std::vector<std::vector<Qel::Variant>> lists = BadLists();
  for (const char* name : Names()) {
    for (size_t list = 0; list < lists.size(); ++list) {
      // An element is the right kind there: its owner is the answer.
      if (std::string(name) == "GetElementContainerObject" && !lists[list].empty() &&
          Obj::ScriptArgs::ElementOf(lists[list][0]) != nullptr) {
        continue;
      }
      const Qel::Variant result = Call(name, lists[list]);
      EXPECT_EQ(Support::Describe(result), Nothing(name)) << name << " list " << list;
      EXPECT_FALSE(call_->Raised()) << name << " list " << list;
    }
  }
  EXPECT_EQ(Obj::g_Manager->ObjectCount(), objects);
  ASSERT_EQ(Probe(holder_), Obj::ScriptArgs::ElementOf(element_));
  EXPECT_EQ(ProbesOn(holder_), 1);
  EXPECT_FALSE(holder_->IsMarkedForDelete());
}

// A live object first and wrong kinds after it: what needs more than the object does
// nothing, and nothing raises.
TEST_F(ObjectModuleKindsTest, ALiveObjectWithWrongKindsAfterItRaisesNothing) {
  std::vector<Qel::Variant> args = Five(element_);
  args[0] = Ptr(holder_);
  for (const char* name : Names()) {
    if (std::string(name) == "ObjectDestroy" || std::string(name) == "AddDeathElement") continue;
    Call(name, args);
    EXPECT_FALSE(call_->Raised()) << name;
  }
  EXPECT_EQ(ProbesOn(holder_), 1);
  EXPECT_FALSE(holder_->IsMarkedForDelete());
}

}  // namespace
}  // namespace ObjTest
