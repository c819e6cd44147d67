/*
 * Exercises class objects of the script machine: building classes from script and native members,
 * inheriting from a struct of named bases, naming and copying, and objects that resolve members,
 * marking and calls through their class. The Classes fixture shares one machine, one module and
 * one compactor, and the tests keep objects only as HBHandles and call Step between phases. Every
 * test runs twice, once with the compactor flag off and once with it on, so each result must hold
 * whether or not the heap is compacted at each Step.
 */
#include "script/vm/qelvm_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "script/vm/qelvm_thread_side.h"
#include "script/vm/vur_crc.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::ClassObject;
using Qelvm::FunctionObject;
using Qelvm::ObjectObject;
using Qelvm::Variant;
namespace VFlag = Qelvm::VFlag;
namespace VTag = Qelvm::VTag;
using Strings = std::vector<std::string>;

void native_a(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}
void native_b(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

class Classes : public ::testing::TestWithParam<bool> {
 protected:
  // Members are built in declaration order, so machine_ must stay declared before module_ and
  // compactor_, which both take the machine in their constructors.
  Classes() : module_(*machine_, "m"), compactor_(*machine_, GetParam()) {}

  Variant Id(const char* name) { return Support::IdentCell(*machine_, name); }
  Qel::HBHandle<ClassObject> Class(const char* name) {
    // The class gets the identifier's payload as its name and the fixture module's id as its
    // module, which is what ItemPath later prints as m:Name.
    return ClassObject::New(*machine_, Id(name).Payload(), module_.Id(), nullptr);
  }
  // A script function of the module, stored in the class as a literal member.
  template <typename Owner>
  Qel::HBHandle<FunctionObject> Method(const Qel::HBHandle<Owner>& owner, const char* name) {
    Qel::HBHandle<FunctionObject> function = FunctionObject::New(*machine_, {});
    function->SetIdent(Id(name).Payload());
    function->SetModule(module_.Id());
    // The function is stored as a Function cell flagged Owned and Literal; the first test checks
    // that these flags survive being inherited into a derived class.
    const Variant cell(VTag::Function | VFlag::Owned | VFlag::Literal, function.GetHandle());
    EXPECT_TRUE(owner->SetQelvmValue(Id(name), cell, true, true, nullptr));
    return function;
  }
  // The payload of a member, 0 when the class has none.
  template <typename Owner>
  uint32_t Member(const Qel::HBHandle<Owner>& owner, const char* name) {
    int index;
    const Qelvm::Entry* entry = owner->GetEntry(Id(name), index);
    return entry ? entry->value.Payload() : 0;
  }
  // Builds the struct that Inherit reads: each pair becomes a member named by the base's
  // identifier and holding a Class cell with the base's handle, in vector order, which is the
  // priority order the first test relies on.
  Qel::HBHandle<Qelvm::StructObject> Bases(std::vector<std::pair<const char*, uint32_t>> bases) {
    Qel::HBHandle<Qelvm::StructObject> s = Qelvm::StructObject::New(*machine_, 0, nullptr);
    for (const auto& [name, base] : bases) {
      s->SetQelvmValue(Id(name), Variant(VTag::Class, base), true, true, nullptr);
    }
    return s;
  }
  // Runs one compactor step; in the CompactedBetweenSteps instance the assertions after each Step
  // show that members and handles are still found once it has run.
  void Step() { compactor_.Step(); }

  Support::VmMachine machine_;
  Support::VmModule module_;
  Support::VmCompactor compactor_;
};

TEST_P(Classes, EarlierBasesWinAndOwnMembersWinOverAll) {
  Qel::HBHandle<ClassObject> b1 = Class("B1");
  Qel::HBHandle<ClassObject> b2 = Class("B2");
  Qel::HBHandle<FunctionObject> m1 = Method(b1, "m");
  Method(b2, "m");
  Qel::HBHandle<FunctionObject> only2 = Method(b2, "only2");
  Method(b1, "own");
  Step();
  Qel::HBHandle<ClassObject> c = Class("C");
  Qel::HBHandle<FunctionObject> own = Method(c, "own");
  Step();
  ASSERT_TRUE(c->Inherit(Bases({{"B1", b1.GetHandle()}, {"B2", b2.GetHandle()}}).GetHandle(),
                         nullptr));
  Step();
  EXPECT_EQ(Member(c, "m"), m1.GetHandle());
  EXPECT_EQ(Member(c, "own"), own.GetHandle());
  EXPECT_EQ(Member(c, "only2"), only2.GetHandle());
  // C's own member comes first, then for each base in turn the members C did not already have,
  // followed by the base's name. Traced: B1 gives m (own is skipped), then B1; B2's m is skipped,
  // only2 is added, then B2.
  EXPECT_EQ(Support::KeyTexts(*c.Get()), (Strings{"own", "m", "B1", "only2", "B2"}));
  // The base names are const keys to inherited class values; members keep their flags.
  int index;
  const Qelvm::Entry* base = c->GetEntry(Id("B1"), index);
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(base->key.IsConst());
  EXPECT_EQ(base->value.Tag(), VTag::Class | VFlag::Inherited);
  EXPECT_TRUE(c->GetEntry(Id("m"), index)->value.HasFlags(VFlag::Owned | VFlag::Literal));
  // Bases are counted from 0, so index 1 is B2, and index 2, past the last base, gives an empty
  // handle.
  EXPECT_EQ(c->NumBaseClasses(), 2);
  EXPECT_EQ(c->BaseClass(1).GetHandle(), b2.GetHandle());
  EXPECT_FALSE(c->BaseClass(2));
  EXPECT_TRUE(machine_.Messages().empty());
}

TEST_P(Classes, ABaseNameIsNotPassedOnButTheMembersItGaveAre) {
  Qel::HBHandle<ClassObject> a = Class("A");
  Qel::HBHandle<FunctionObject> deep = Method(a, "deep");
  Qel::HBHandle<ClassObject> b = Class("B");
  ASSERT_TRUE(b->Inherit(Bases({{"A", a.GetHandle()}}).GetHandle(), nullptr));
  Step();
  Qel::HBHandle<ClassObject> c = Class("C");
  ASSERT_TRUE(c->Inherit(Bases({{"B", b.GetHandle()}}).GetHandle(), nullptr));
  Step();
  // C inherits from B, which inherited from A: A's member reaches C through B, but B's key A is
  // not passed on, so only C's own base key B appears.
  EXPECT_EQ(Member(c, "deep"), deep.GetHandle());
  EXPECT_EQ(Member(c, "A"), 0u);
  EXPECT_EQ(Member(c, "B"), b.GetHandle());
}

TEST_P(Classes, InheritanceErrors) {
  Qel::HBHandle<ClassObject> b = Class("B");
  Qel::HBHandle<ClassObject> c = Class("C");
  ASSERT_TRUE(c->Inherit(Bases({{"B", b.GetHandle()}}).GetHandle(), nullptr));
  Step();
  // Inheriting the same base again fails because its name key already exists in C.
  EXPECT_FALSE(c->Inherit(Bases({{"B", b.GetHandle()}}).GetHandle(), nullptr));
  Qel::HBHandle<Qelvm::StructObject> not_class = Qelvm::StructObject::New(*machine_, 0, nullptr);
  not_class->SetQelvmValue(Id("Num"), Variant::Integer(3), true, true, nullptr);
  // A base struct whose member is not a class cell is refused, and the message names that member.
  EXPECT_FALSE(c->Inherit(not_class.GetHandle(), nullptr));
  Qel::HBHandle<Qelvm::TableObject> bad_key = Qelvm::TableObject::New(*machine_, 0, nullptr);
  bad_key->SetQelvmValue(Support::StringCell(*machine_, "B"), Variant(VTag::Class, b.GetHandle()),
                         true, true, nullptr);
  // A table keyed by a string rather than an identifier is refused as a bad struct.
  EXPECT_FALSE(c->Inherit(bad_key.GetHandle(), nullptr));
  EXPECT_EQ(machine_.Messages(), (Strings{"B is already defined", "Num is not a class",
                                          "bad Struct passed to Qelvm::ClassObject::Inherit"}));
  // An empty struct is nothing to inherit.
  EXPECT_TRUE(c->Inherit(Bases({}).GetHandle(), nullptr));
}

TEST_P(Classes, BindingNativeTables) {
  Qel::HBHandle<ClassObject> c = Class("C");
  const Qel::NativeFunctionInfo first[] = {{"Go", &native_a, 0},
                                           {"Hide", &native_a, Qel::NativeFlag::Private},
                                           {nullptr, nullptr, 0}};
  ASSERT_TRUE(c->BindNativeFunctions(first));
  Step();
  // The lookup by "go" finds the native registered as "Go"; the bound native becomes a native
  // FunctionObject whose ClassId is this class.
  auto* go = static_cast<FunctionObject*>(machine_->Object(Member(c, "go")));
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(go->IsNative());
  EXPECT_EQ(go->ClassId(), c.GetHandle());
  int index;
  // The Private native flag becomes the Private cell flag alongside Owned and Literal.
  EXPECT_TRUE(c->GetEntry(Id("hide"), index)->value.HasFlags(VFlag::Private | VFlag::Owned |
                                                              VFlag::Literal));
  // Binding again replaces the native functions.
  const Qel::NativeFunctionInfo second[] = {{"Go", &native_b, 0}, {nullptr, nullptr, 0}};
  ASSERT_TRUE(c->BindNativeFunctions(second));
  Step();
  EXPECT_EQ(static_cast<FunctionObject*>(machine_->Object(Member(c, "go")))->NativeFunction(),
            &native_b);

  Method(c, "script");
  c->SetQelvmValue(Id("count"), Variant::Integer(1), true, true, nullptr);
  const Qel::NativeFunctionInfo clash[] = {
      {"script", &native_a, 0}, {"later", &native_a, 0}, {nullptr, nullptr, 0}};
  // Binding fails at a name held by a script member, and the entry after it, later, is not bound
  // either.
  EXPECT_FALSE(c->BindNativeFunctions(clash));
  EXPECT_EQ(Member(c, "later"), 0u);
  const Qel::NativeFunctionInfo variable[] = {{"count", &native_a, 0}, {nullptr, nullptr, 0}};
  // A name already used by a data member also fails, with its own message.
  EXPECT_FALSE(c->BindNativeFunctions(variable));
  const std::vector<std::string> messages = machine_.Messages();
  // Only the two failed bindings report; the Method and SetQelvmValue calls above add no messages.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find(
                "Member function 'script' already defined as a non-native member in class C"),
            std::string::npos);
  EXPECT_NE(messages[1].find("native member function name 'count' collides with existing item "
                             "in class C"),
            std::string::npos);
}

TEST_P(Classes, BindingTheModulesTableForTheClass) {
  const Qel::NativeFunctionInfo other[] = {{"Wrong", &native_a, 0}, {nullptr, nullptr, 0}};
  const Qel::NativeFunctionInfo mine[] = {{"Right", &native_b, 0}, {nullptr, nullptr, 0}};
  const Qel::NativeInfo info[] = {{nullptr, other}, {"Other", other}, {"c", mine},
                                  {nullptr, nullptr}};
  // With a null table, BindNativeFunctions looks through the module's info list; the entry named
  // "c" is used for class C rather than the unnamed or "Other" entries, and the bound key keeps
  // the function's own text, Right.
  module_.info = info;
  Qel::HBHandle<ClassObject> c = Class("C");
  ASSERT_TRUE(c->BindNativeFunctions(nullptr));
  Step();
  EXPECT_EQ(Support::KeyTexts(*c.Get()), (Strings{"Right"}));
  // Without a module there is nothing to bind.
  Qel::HBHandle<ClassObject> loose = ClassObject::New(*machine_, Id("C").Payload(), 0, nullptr);
  // A class with module id 0 binds nothing but still reports success.
  EXPECT_TRUE(loose->BindNativeFunctions(nullptr));
  EXPECT_EQ(loose->Entries(), 0);
}

TEST_P(Classes, NamesAndSharing) {
  Qel::HBHandle<ClassObject> c = Class("Door");
  EXPECT_EQ(std::string(c->Name()->Text()), "Door");
  // ItemPath joins the module name and the class name with a colon.
  EXPECT_EQ(std::string(c->ItemPath()->Text()), "m:Door");
  // A class object refuses Copy, while copying a Class cell succeeds and the copy holds the same
  // payload handle.
  EXPECT_FALSE(c->Copy());
  Variant cell;
  ASSERT_TRUE(cell.Copy(Variant(VTag::Class, c.GetHandle()), nullptr));
  EXPECT_EQ(cell.Payload(), c.GetHandle());
  cell.Clear();
  Qel::HBHandle<ClassObject> unnamed = ClassObject::New(*machine_, 0, 0, nullptr);
  EXPECT_EQ(std::string(unnamed->Fullname()->Text()), "???:???");
  // The class holds its name identifier.
  EXPECT_EQ(c->Ident()->RefCount(), 2);
}

TEST_P(Classes, ObjectsFindMembersInTheirClass) {
  Qel::HBHandle<ClassObject> c = Class("C");
  Method(c, "run");
  c->SetQelvmValue(Id("shared"), Variant::Integer(1), true, true, nullptr);
  Qel::HBHandle<ObjectObject> o = ObjectObject::New(*machine_, c.GetHandle(), nullptr);
  // The object's own shared shadows the class's shared, so the lookup below yields 2, not 1.
  o->SetQelvmValue(Id("shared"), Variant::Integer(2), true, true, nullptr);
  Step();
  Qel::Variant key;
  key.RawSetWithNoAcquire(Id("shared"));
  Qel::Variant result;
  ASSERT_TRUE(o->GetValueByKey(key, result));
  EXPECT_EQ(result.ToInteger(), 2);
  // run exists only in the class, so the object finds it there; lookup by identifier checksum does
  // the same and fails for a name found in neither.
  key.RawSetWithNoAcquire(Id("run"));
  ASSERT_TRUE(o->GetValueByKey(key, result));
  EXPECT_TRUE(result.Is(Qelvm::VType::Function));
  result.Clear();
  ASSERT_TRUE(o->GetValueByKeyCRC(Qel::GetIdentCRC("run"), result));
  EXPECT_TRUE(result.Is(Qelvm::VType::Function));
  result.Clear();
  EXPECT_FALSE(o->GetValueByKeyCRC(Qel::GetIdentCRC("none"), result));
  EXPECT_EQ(o->Class().GetHandle(), c.GetHandle());
  EXPECT_EQ(std::string(o->ItemPath()->Text()), "m:C");
  // Objects are not copied.
  Variant cell;
  // Copying an Object cell fails and leaves the target nil.
  EXPECT_FALSE(cell.Copy(Variant(VTag::Object, o.GetHandle()), nullptr));
  EXPECT_TRUE(cell.IsNil());
  // The object marks and searches through its class.
  o->MarkAllItems();
  EXPECT_TRUE(c->ItemFlags() & Qelvm::ItemFlag::Marked);
  EXPECT_TRUE(module_.marked);
  EXPECT_TRUE(o->References(Variant(VTag::Class, c.GetHandle())));
}

TEST_P(Classes, ExecutingMembers) {
  // Records each call the machine hands to the thread side instead of running script and answers
  // 99, so the test sees which function, object and arguments reached it; params is -1 when the
  // call carried an argument array instead of Params.
  struct Side : Qelvm::ThreadSide {
    void SetPendingError(Qelvm::Thread*, int) override {}
    Variant Execute(Qelvm::Thread*, uint32_t function, const Qelvm::CallArguments& arguments,
                    uint32_t object) override {
      calls.push_back({function, object, arguments.params ? arguments.params->count : -1,
                       arguments.array});
      return Variant::Integer(99);
    }
    struct Call {
      uint32_t function, object;
      int params;
      uint32_t array;
    };
    std::vector<Call> calls;
  } side;
  machine_->SetThreadSide(&side);
  Qel::HBHandle<ClassObject> c = Class("C");
  Qel::HBHandle<FunctionObject> run = Method(c, "run");
  Qel::HBHandle<ObjectObject> o = ObjectObject::New(*machine_, c.GetHandle(), nullptr);
  o->SetQelvmValue(Id("count"), Variant::Integer(3), true, true, nullptr);
  Step();
  Qel::Params params{0, nullptr};
  // The name RUN in capitals still finds the member run, and the call goes to the thread side with
  // the object as self.
  EXPECT_EQ(o->Execute("RUN", &params).ToInteger(), 99);
  Qel::HBHandle<Qelvm::ArrayObject> arguments = Qelvm::ArrayObject::New(*machine_, 2, nullptr);
  EXPECT_EQ(o->Execute(Qel::HBHandle<Qel::FunctionInterface>(run), arguments).ToInteger(), 99);
  ASSERT_EQ(side.calls.size(), 2u);
  EXPECT_EQ(side.calls[0].function, run.GetHandle());
  EXPECT_EQ(side.calls[0].object, o.GetHandle());
  EXPECT_EQ(side.calls[0].params, 0);
  EXPECT_EQ(side.calls[1].array, arguments.GetHandle());

  // Neither a data member nor a null ident reaches the thread side; both return nil and report, so
  // the call count stays at 2.
  EXPECT_TRUE(o->Execute("count", &params).IsNil());
  EXPECT_TRUE(o->Execute(Qel::HBHandle<Qel::IdentInterface>(), &params).IsNil());
  EXPECT_EQ(side.calls.size(), 2u);
  EXPECT_EQ(machine_.Messages(), (Strings{"Object has no member function called count",
                                          "Qel::Object::Execute() : Null ident passed in"}));
  // side lives on this test's stack while the machine belongs to the fixture, so the hook is
  // removed before side is destroyed.
  machine_->SetThreadSide(nullptr);
}

// Runs each test with the compactor flag false, named InPlace, and true, named
// CompactedBetweenSteps.
INSTANTIATE_TEST_SUITE_P(Compaction, Classes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CompactedBetweenSteps" : "InPlace";
                         });

}  // namespace
