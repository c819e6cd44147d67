/*
 * Exercises the machine's factory methods: sized and argument-filled arrays, structs and tables,
 * classes entered into a module, objects built from a class, and the conversion of values to
 * strings and identifiers. The NamespacedModule helper gives each module a struct of its own,
 * which the machine fills when a class is made. The RecordingSide helper stands in for the thread
 * side, so the test can see which `_init` call an object's creation makes without running script
 * code. Each test gets a fresh machine from the fixture and checks the messages that machine
 * reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qel_native.h"
#include "script/vm/qel_variant.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_object.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_struct.h"
#include "script/vm/qelvm_table.h"
#include "script/vm/qelvm_thread_side.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::Variant;
using Strings = std::vector<std::string>;
namespace VTag = Qelvm::VTag;
namespace VFlag = Qelvm::VFlag;

// A module whose variables live in a struct of its own.
class NamespacedModule : public Support::VmModule {
 public:
  // The struct is made as soon as the module is, so classes created afterwards have somewhere to
  // be entered.
  NamespacedModule(Qelvm::Machine& machine, const char* name,
                   const Qel::NativeInfo* info = nullptr)
      : VmModule(machine, name, info), names(Qelvm::StructObject::New(machine, 4, nullptr)) {}
  // Returning the struct's handle is what sends NewClass's name entries into `names`, where the
  // class tests look them up.
  uint32_t NamespaceHandle() const override { return names.GetHandle(); }

  // Holding the handle keeps the struct alive for as long as the module object lives.
  Qel::HBHandle<Qelvm::StructObject> names;
};

// Records the methods run on new objects.
struct RecordingSide : Qelvm::ThreadSide {
  // Errors are ignored, so a failing call still leaves only its record in `calls`.
  void SetPendingError(Qelvm::Thread*, int) override {}
  Variant Execute(Qelvm::Thread*, uint32_t function, const Qelvm::CallArguments& arguments,
                  uint32_t object) override {
    // A null parameter block is recorded as -1, so a call made with an argument array can be told
    // apart from one made with zero parameters.
    calls.push_back({function, object, arguments.params ? arguments.params->count : -1,
                     arguments.array});
    // Every call reports success with the same integer, so the factory under test never sees a
    // failed init.
    return Variant::Integer(1);
  }
  // One entry per Execute call, in the order the machine made them.
  struct Call {
    uint32_t function, object;
    int params;
    uint32_t array;
  };
  std::vector<Call> calls;
};

class Factories : public ::testing::Test {
 protected:
  // Identifier cells are built through the machine, so a name spelled in any case maps to the same
  // identifier.
  Variant Id(const char* name) { return Support::IdentCell(*machine_, name); }
  // The entry of the key, or null.
  static const Qelvm::Entry* entry(const Qelvm::Assoc& assoc, const Variant& key) {
    int index;
    // GetEntry is not const, hence the cast; the index it writes out is discarded.
    return const_cast<Qelvm::Assoc&>(assoc).GetEntry(key, index);
  }

  // Default construction hands each test a machine that is already initialised.
  Support::VmMachine machine_;
};

TEST_F(Factories, ArraySizesOutsideTheLimitAreRefused) {
  EXPECT_FALSE(machine_->NewArray(-1));
  // 268435452 is one past the largest valid size, 268435451, so it fails just as -1 does.
  EXPECT_FALSE(machine_->NewArray(268435452));
  // Each refused size reports exactly one message, which names the valid range; the trailing space
  // belongs to the message.
  EXPECT_EQ(machine_.Messages(),
            (Strings{"Illegal array size of -1. Valid sizes 0..268435451 ",
                     "Illegal array size of 268435452. Valid sizes 0..268435451 "}));
  // Zero is inside the range and gives an empty array, not a failure.
  const Qel::HBHandle<Qel::ArrayInterface> empty = machine_->NewArray(0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Entries(), 0);
}

TEST_F(Factories, AnArrayFromArgumentsCopiesEachInPlace) {
  Qel::Variant cells[3];
  cells[0] = 5;
  cells[1] = 2.5f;
  cells[2] = Qel::HBHandle<Qel::StringInterface>(machine_->GetString("three"));
  const Qel::Params params{3, cells};
  // The array holds one element per parameter, each equal to its cell and at the same index.
  const Qel::HBHandle<Qel::ArrayInterface> array = machine_->NewArray(&params);
  ASSERT_TRUE(array);
  ASSERT_EQ(array->Entries(), 3);
  for (int i = 0; i < 3; ++i) {
    Qel::Variant element;
    ASSERT_TRUE(array->GetValueByIndex(i, element));
    EXPECT_TRUE(element == cells[i]) << i;
  }
  // A null parameter block is taken as no arguments, giving an empty array rather than a refusal.
  const Qel::HBHandle<Qel::ArrayInterface> none = machine_->NewArray(nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Entries(), 0);
}

TEST_F(Factories, AssociativeFailuresGiveBothMessages) {
  // 134217726 is one past the struct and table limit of 134217725.
  EXPECT_FALSE(machine_->NewStruct(134217726));
  EXPECT_FALSE(machine_->NewTable(-2));
  // Unlike arrays, each associative failure adds a second "Unable to create" message after the
  // size message.
  EXPECT_EQ(machine_.Messages(),
            (Strings{"Illegal Qel::Struct size of 134217726. Valid sizes 0..134217725 ",
                     "Unable to create new struct",
                     "Illegal Qel::Table size of -2. Valid sizes 0..134217725 ",
                     "Unable to create new table"}));
  // The reports are cleared so that the emptiness check below sees only the successful calls.
  machine_.ClearReports();
  const Qel::HBHandle<Qel::StructInterface> s = machine_->NewStruct(0);
  const Qel::HBHandle<Qel::TableInterface> t = machine_->NewTable(3);
  ASSERT_TRUE(s);
  ASSERT_TRUE(t);
  EXPECT_EQ(s->Entries(), 0);
  EXPECT_TRUE(machine_.Messages().empty());
}

TEST_F(Factories, AShortHeapIsReportedAsTheSize) {
  // A limit equal to what is already in use makes the next allocation fail even though 100000 is a
  // valid size.
  machine_.Memory().SetLimit(machine_.Memory().BytesInUse());
  EXPECT_FALSE(machine_->NewArray(100000));
  const Strings messages = machine_.Messages();
  ASSERT_FALSE(messages.empty());
  // Only the last message is checked, because a short heap may report more than one failure before
  // it.
  EXPECT_EQ(messages.back(), "Unable to create new array of size 100000");
}

TEST_F(Factories, AClassIsEnteredIntoItsModule) {
  NamespacedModule module(*machine_, "kitchen");
  const Qel::HBHandle<Qel::ClassInterface> open =
      machine_->NewClass(module.Id(), "Oven", true, {});
  const Qel::HBHandle<Qel::ClassInterface> hidden =
      machine_->NewClass(module.Id(), "Pantry", false, {});
  ASSERT_TRUE(open);
  ASSERT_TRUE(hidden);
  // The class is found under the lower-case "oven", which shows that name lookup in the module
  // ignores case.
  const Qelvm::Entry* oven = entry(*module.names.Get(), Id("oven"));
  ASSERT_NE(oven, nullptr);
  // A public class is stored as an owned literal class cell whose payload is the class handle.
  EXPECT_EQ(oven->value.Tag(), VTag::Class | VFlag::Literal | VFlag::Owned);
  EXPECT_EQ(oven->value.Payload(), open.GetHandle());
  const Qelvm::Entry* pantry = entry(*module.names.Get(), Id("Pantry"));
  ASSERT_NE(pantry, nullptr);
  // Passing false for the visibility argument stores the entry as private.
  EXPECT_TRUE(pantry->value.IsPrivate());
  EXPECT_EQ(static_cast<const Qelvm::ClassObject*>(open.Get())->ModuleId(), module.Id());
  EXPECT_TRUE(machine_.Messages().empty());
}

TEST_F(Factories, ClassesNeedAModuleAFreshNameAndAName) {
  NamespacedModule module(*machine_, "kitchen");
  // Stove is defined before any class, so the attempt to reuse its name collides with a plain
  // variable.
  ASSERT_TRUE(module.names->SetQelvmValue(Id("Stove"), Variant::Integer(1), true, true, nullptr));
  // Module id 0 is refused outright.
  EXPECT_FALSE(machine_->NewClass(0, "Oven", true, {}));
  // A blank name and a null name are both reported as a NULL name.
  EXPECT_FALSE(machine_->NewClass(module.Id(), "  ", true, {}));
  EXPECT_FALSE(machine_->NewClass(module.Id(), nullptr, true, {}));
  // STOVE collides with Stove because names are compared without case; the message keeps the first
  // spelling.
  EXPECT_FALSE(machine_->NewClass(module.Id(), "STOVE", true, {}));
  ASSERT_TRUE(machine_->NewClass(module.Id(), "Sink", true, {}));
  EXPECT_FALSE(machine_->NewClass(module.Id(), "sink", true, {}));
  EXPECT_EQ(machine_.Messages(), (Strings{"NewClass(): NULL module passed in",
                                          "NewClass(): NULL name passed in",
                                          "NewClass(): NULL name passed in",
                                          // The identifiers keep their first spelling.
                                          "identifier Stove already defined in module",
                                          "identifier Sink already defined in module"}));
  // Only Stove and Sink were entered, so no refused call left an entry behind.
  EXPECT_EQ(module.names->Entries(), 2);
}

// Does nothing; only its address goes into the native tables.
void s_native(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

TEST_F(Factories, AClassTakesTheNativesOfItsName) {
  // Each native table ends with a null-name entry.
  static const Qel::NativeFunctionInfo oven_natives[] = {{"Bake", &s_native, 0},
                                                         {nullptr, nullptr, 0}};
  static const Qel::NativeFunctionInfo other_natives[] = {{"Wash", &s_native, 0},
                                                          {nullptr, nullptr, 0}};
  static const Qel::NativeInfo info[] = {
      {"OVEN", oven_natives}, {"Sink", other_natives}, {nullptr, nullptr}};
  NamespacedModule module(*machine_, "kitchen", info);
  const Qel::HBHandle<Qel::ClassInterface> oven = machine_->NewClass(module.Id(), "Oven", true, {});
  ASSERT_TRUE(oven);
  EXPECT_EQ(Support::KeyTexts(*oven.Get()), (Strings{"Bake"}));
}

TEST_F(Factories, AnObjectTakesTheClassVariablesAndRunsInit) {
  RecordingSide side;
  // The side receives every `_init` call made while objects are created below.
  machine_->SetThreadSide(&side);
  NamespacedModule module(*machine_, "kitchen");
  const Qel::HBHandle<Qel::ClassInterface> type = machine_->NewClass(module.Id(), "Pot", true, {});
  ASSERT_TRUE(type);
  Qel::HBHandle<Qelvm::StructObject> contents = Qelvm::StructObject::New(*machine_, 1, nullptr);
  ASSERT_TRUE(type->SetQelvmValue(Id("size"), Variant::Integer(3), true, true, nullptr));
  // A constant class variable, which the object is expected not to copy.
  ASSERT_TRUE(type->SetQelvmValue(Id("lid"), Variant(VTag::Integer | VFlag::Const, 1), true, true,
                                  nullptr));
  // An owned struct literal, which the object is expected to receive as a copy of its own.
  ASSERT_TRUE(type->SetQelvmValue(
      Id("contents"), Variant(VTag::Struct | VFlag::Owned | VFlag::Literal, contents.GetHandle()),
      true, true, nullptr));
  Qel::HBHandle<Qelvm::FunctionObject> init = Qelvm::FunctionObject::New(*machine_, {});
  // A function value under `_init` is what marks the method to run on each new object.
  ASSERT_TRUE(type->SetQelvmValue(Id("_init"),
                                  Variant(VTag::Function | VFlag::Literal, init.GetHandle()), true,
                                  true, nullptr));

  Qel::Variant cells[2];
  Qel::Params params{2, cells};
  const Qel::HBHandle<Qel::ObjectInterface> made = machine_->NewObject(type, &params);
  ASSERT_TRUE(made);
  // Of the four class variables, only the plain integer and the owned struct appear; the constant
  // and the `_init` function are left on the class.
  EXPECT_EQ(Support::KeyTexts(*made.Get()), (Strings{"size", "contents"}));
  // The nested struct is the object's own copy.
  const Qelvm::Entry* copy = entry(*made.Get(), Id("contents"));
  ASSERT_NE(copy, nullptr);
  // A different payload means the struct was copied, not shared with the class.
  EXPECT_NE(copy->value.Payload(), contents.GetHandle());
  EXPECT_TRUE(copy->value.IsOwned());
  ASSERT_EQ(side.calls.size(), 1u);
  EXPECT_EQ(side.calls[0].function, init.GetHandle());
  EXPECT_EQ(side.calls[0].object, made.GetHandle());
  // The two parameters passed to NewObject arrive at `_init` unchanged.
  EXPECT_EQ(side.calls[0].params, 2);

  const Qel::HBHandle<Qel::ArrayInterface> arguments = machine_->NewArray(1);
  // Given an argument array instead of a parameter block, the init call carries the array's
  // handle.
  ASSERT_TRUE(machine_->NewObject(type, arguments));
  ASSERT_EQ(side.calls.size(), 2u);
  EXPECT_EQ(side.calls[1].array, arguments.GetHandle());
  // The side is a local, so it is unset here before it goes out of scope and leaves the machine
  // holding a dangling pointer.
  machine_->SetThreadSide(nullptr);
}

TEST_F(Factories, AnInitThatIsNoFunctionRunsNothing) {
  RecordingSide side;
  machine_->SetThreadSide(&side);
  NamespacedModule module(*machine_, "kitchen");
  const Qel::HBHandle<Qel::ClassInterface> type = machine_->NewClass(module.Id(), "Pan", true, {});
  // `_init` holds an integer rather than a function.
  ASSERT_TRUE(type->SetQelvmValue(Id("_init"), Variant::Integer(4), true, true, nullptr));
  // A null parameter block is accepted when nothing has to be called.
  const Qel::HBHandle<Qel::ObjectInterface> made = machine_->NewObject(type, nullptr);
  ASSERT_TRUE(made);
  EXPECT_TRUE(side.calls.empty());
  // A class variable named _init is still a variable the object takes.
  EXPECT_EQ(Support::KeyTexts(*made.Get()), (Strings{"_init"}));
  machine_->SetThreadSide(nullptr);
}

TEST_F(Factories, ValuesAreNamedByTheirTextOrTheirName) {
  // An integer is converted to its decimal text.
  EXPECT_STREQ(machine_->GetString(Variant::Integer(42))->Text(), "42");
  const Qel::HBHandle<Qel::IdentInterface> number = machine_->GetIdent(Variant::Number(1.5f));
  ASSERT_TRUE(number);
  EXPECT_STREQ(number->Text(), "1.5");
  const Variant ident = Id("Whisk");
  EXPECT_STREQ(machine_->GetString(ident)->Text(), "Whisk");
  // An identifier cell gives back the very identifier it holds, with no new one made.
  EXPECT_EQ(machine_->GetIdent(ident).GetHandle(), ident.Payload());
  const Variant text = Support::StringCell(*machine_, "Spoon");
  // Likewise, a string cell gives back its own string.
  EXPECT_EQ(machine_->GetString(text).GetHandle(), text.Payload());
  EXPECT_STREQ(machine_->GetIdent(text)->Text(), "Spoon");

  NamespacedModule module(*machine_, "kitchen");
  const Variant module_cell(VTag::Module, module.Id());
  // A module cell is named by the module's name.
  EXPECT_STREQ(machine_->GetIdent(module_cell)->Text(), "kitchen");
  const Qel::HBHandle<Qel::ClassInterface> type = machine_->NewClass(module.Id(), "Bowl", true, {});
  const Variant class_cell(VTag::Class, type.GetHandle());
  // A class cell is named by the class's name.
  EXPECT_STREQ(machine_->GetString(class_cell)->Text(), "Bowl");
  Qel::HBHandle<Qelvm::FunctionObject> stir = Qelvm::FunctionObject::New(*machine_, {});
  // A function takes its name from the identifier set on it.
  stir->SetIdent(Id("Stir").Payload());
  const Variant function_cell(VTag::Function, stir.GetHandle());
  EXPECT_STREQ(machine_->GetString(function_cell)->Text(), "Stir");
  // The lower-case lookup returns the same handle, so the function's identifier is the shared,
  // case-insensitive one for "Stir".
  EXPECT_EQ(machine_->GetIdent(function_cell).GetHandle(), Id("stir").Payload());
}

TEST_F(Factories, StringsAreFoundOnlyOnceMade) {
  // FindString only looks strings up and never makes one.
  EXPECT_FALSE(machine_->FindString("Colander"));
  const Qel::HBHandle<Qel::StringInterface> made = machine_->GetString("Colander");
  EXPECT_EQ(machine_->FindString("Colander").GetHandle(), made.GetHandle());
  // Unlike identifiers, strings are matched with case, so the lower-case spelling is not found.
  EXPECT_FALSE(machine_->FindString("colander"));
  const Qel::HBHandle<Qel::IdentInterface> ident = machine_->GetIdent(made);
  // The identifier can be found again from its CRC alone.
  EXPECT_EQ(machine_->FindIdentByCrc(ident->CRC()).GetHandle(), ident.GetHandle());
  const Qel::HBHandle<Qelvm::StringObject> joined = machine_->ConcatQelvmStrings(
      machine_->GetQelvmString("Pot", nullptr), machine_->GetQelvmString("Lid", nullptr), nullptr);
  ASSERT_TRUE(joined);
  EXPECT_STREQ(joined->Text(), "PotLid");
}

}  // namespace
