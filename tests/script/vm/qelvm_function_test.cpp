/*
 * Exercises the script VM's function objects against a fixture machine, module and compactor.
 * Every case runs twice: once with blocks compacted at each Step and once with them left in place.
 * Each function is made with a shape and then given an identifier and the fixture module. The
 * cases link functions to classes, parents and children, then check full names, list links, code
 * addressing, native rows and collector hooks. Steps sit between setup and checks, so in the
 * compacted run every handle and pointer read afterwards must have followed its moved block.
 */
#include "script/vm/qelvm_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/qelvm_class.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"
#include "tests/support/vm_items.h"
#include "tests/support/vm_machine.h"

namespace {

using Qelvm::FunctionObject;
using Qelvm::Variant;
namespace VTag = Qelvm::VTag;
namespace FunctionFlag = Qelvm::FunctionFlag;

// Does nothing; only its address is compared after a native function is built from a table row.
void native_one(Qel::Handle<Qel::ThreadInterface>, Qel::Params*, Qel::Variant&) {}

class Function : public ::testing::TestWithParam<bool> {
 protected:
  // module_ and compactor_ both take *machine_, so machine_ must stay declared before them; the
  // bool parameter decides whether the compactor moves blocks.
  Function() : module_(*machine_, "m"), compactor_(*machine_, GetParam()) {}

  // Returns the bare handle and holds no reference on the identifier.
  uint32_t Ident(const char* name) { return machine_->Idents()->GetIdentHandle(name, nullptr); }
  // A null name gives identifier 0, which is how a function without a name is built. The shape
  // braces here read as code size, child slots and parameter slots: {6, 2, 1} gives an 8-byte
  // aligned code block, and {0, 2, 2} holds two children and two parameters.
  Qel::HBHandle<FunctionObject> Make(const char* name, FunctionObject::Shape shape = {}) {
    Qel::HBHandle<FunctionObject> function = FunctionObject::New(*machine_, shape);
    const uint32_t ident = name ? Ident(name) : 0;
    function->SetIdent(ident);
    function->SetModule(module_.Id());
    return function;
  }
  static std::string Text(const Qel::HBHandle<Qelvm::StringObject>& string) {
    return string ? string->Text() : "<none>";
  }
  void Step() { compactor_.Step(); }

  Support::VmMachine machine_;
  Support::VmModule module_;
  Support::VmCompactor compactor_;
};

// A member's name joins module, class and function ("m:C.f"), a nested one uses its parent's name
// ("m:f.g"), and a top-level one uses only the module ("m:h").
TEST_P(Function, FullnamesOfMembersNestedAndTopLevelFunctions) {
  Qel::HBHandle<Qelvm::ClassObject> c = Qelvm::ClassObject::New(*machine_, Ident("C"), module_.Id(), nullptr);
  Qel::HBHandle<FunctionObject> f = Make("f", {0, 1, 0});
  f->SetQelvmClass(c.GetHandle());
  Step();
  Qel::HBHandle<FunctionObject> g = Make("g");
  Qel::HBHandle<FunctionObject> free_f = Make("f", {0, 1, 0});
  free_f->AddChildFunction(g.GetHandle());
  Step();
  Qel::HBHandle<FunctionObject> h = Make("h");
  EXPECT_EQ(Text(f->Fullname()), "m:C.f");
  Step();
  EXPECT_EQ(Text(g->Fullname()), "m:f.g");
  EXPECT_EQ(Text(h->Fullname()), "m:h");
  EXPECT_EQ(Text(c->Fullname()), "m:C");
  // The full name is interned.
  EXPECT_EQ(h->Fullname().GetHandle(), machine_->Strings()->FindString("m:h").GetHandle());
  // Without a name or a module the parts read "???".
  Qel::HBHandle<FunctionObject> bare = FunctionObject::New(*machine_, {});
  EXPECT_EQ(Text(bare->Fullname()), "???:???");
  EXPECT_EQ(bare->NameText(), nullptr);
}

// Every index and position starts at -1 and the flags at 0; a code size of 6 is rounded up to 8,
// while a code size of 0 leaves no code block at all.
TEST_P(Function, ANewFunctionStartsClearedOnTheLiveList) {
  Qel::HBHandle<FunctionObject> older = FunctionObject::New(*machine_, {});
  Qel::HBHandle<FunctionObject> f = FunctionObject::New(*machine_, {6, 2, 1});
  Step();
  EXPECT_EQ(f->FunctionIndex(), -1);
  EXPECT_EQ(f->ParentIndex(), -1);
  EXPECT_EQ(f->StartLine(), -1);
  EXPECT_EQ(f->EndColumn(), -1);
  EXPECT_EQ(f->Flags(), 0u);
  EXPECT_EQ(f->AlignedCodeSize(), 8u);
  EXPECT_NE(f->Code(), nullptr);
  EXPECT_EQ(older->Code(), nullptr);
  // New functions go on the head of the live list: f, made last, is the head, and older follows it
  // with its back link pointing to f.
  EXPECT_EQ(machine_->Lists().live_functions, f.GetHandle());
  EXPECT_EQ(f->NextFunction(), older.GetHandle());
  EXPECT_EQ(older->PreviousFunction(), f.GetHandle());
}

// The parent has only two child slots, so the third AddChildFunction is dropped: the count stays 2
// and extra keeps parent id 0.
TEST_P(Function, ChildrenAndParameters) {
  Qel::HBHandle<FunctionObject> parent = Make("outer", {0, 2, 2});
  Qel::HBHandle<FunctionObject> a = Make("inner_a");
  Qel::HBHandle<FunctionObject> b = Make("Inner_B");
  Qel::HBHandle<FunctionObject> extra = Make("extra");
  parent->AddChildFunction(a.GetHandle());
  parent->AddChildFunction(b.GetHandle());
  parent->AddChildFunction(extra.GetHandle());
  parent->SetParam(0, Ident("x"), false);
  parent->SetParam(1, Ident("y"), true);
  Step();
  EXPECT_EQ(parent->ChildCount(), 2);
  EXPECT_EQ(extra->ParentId(), 0u);
  EXPECT_EQ(a->GetParent().GetHandle(), parent.GetHandle());
  // Lookup by name ignores case, and looking up a name never seen does not create an identifier
  // for it.
  EXPECT_EQ(parent->GetChild("inner_b").GetHandle(), b.GetHandle());
  EXPECT_FALSE(parent->GetChild("nothing_by_that_name"));
  EXPECT_FALSE(machine_->Idents()->FindIdent("nothing_by_that_name"));
  // Indexes outside 0..ChildCount-1, here 2 and -1, give an empty handle.
  EXPECT_EQ(parent->GetChildFunctionHandle(1), b.GetHandle());
  EXPECT_FALSE(parent->GetChildFunction(2));
  EXPECT_FALSE(parent->GetChildFunction(-1));
  EXPECT_EQ(std::string(parent->GetParamIdent(1)->Text()), "y");
  EXPECT_FALSE(parent->GetParamIdent(2));
  // Marking any parameter const also raises the function's ConstParams flag.
  EXPECT_TRUE(parent->IsParamConst(1));
  EXPECT_TRUE(parent->Flags() & FunctionFlag::ConstParams);
  // Parameters count their identifiers.
  EXPECT_EQ(parent->GetParamIdent(0)->RefCount(), 2);
  // Memory use is the parent's own block plus what each attached child reports; the refused extra
  // is not counted.
  EXPECT_EQ(parent->MemoryUsed(), machine_->ItemHeap().GetRealSize(parent.Get()) +
                                      a->MemoryUsed() + b->MemoryUsed());
}

// The code is copied in, then Step may move the block; ResolveMemory records how far it moved, and
// the delta is nonzero whenever compaction ran.
TEST_P(Function, CodeAddressesFollowTheBlock) {
  const uint8_t code[5] = {1, 2, 3, 4, 5};
  Qel::HBHandle<FunctionObject> f = Make("f", {5, 0, 0});
  f->SetCode(code);
  f->SetLocalAddressBase(0x100);
  const uint8_t* before = f->Code();
  Step();
  ASSERT_TRUE(f->ResolveMemory());
  EXPECT_EQ(f->RelocationDelta(), static_cast<int32_t>(reinterpret_cast<uintptr_t>(f->Code()) -
                                                       reinterpret_cast<uintptr_t>(before)));
  if (GetParam()) {
    EXPECT_NE(f->RelocationDelta(), 0);
  }
  EXPECT_EQ(f->Code()[4], 5);
  // Code offsets are valid only inside [0, CodeSize): with 5 bytes, offset 4 maps, while offsets 5
  // and -1 do not.
  uint32_t offset = 0;
  EXPECT_TRUE(f->AddrToFLAddr(f->Code() + 4, offset));
  EXPECT_EQ(offset, 4u);
  EXPECT_FALSE(f->AddrToFLAddr(f->Code() + 5, offset));
  EXPECT_FALSE(f->AddrToFLAddr(f->Code() - 1, offset));
  uint32_t laddress = 0;
  // The local address adds the base set above, so offset 2 plus 0x100 gives 0x102.
  EXPECT_TRUE(f->AddrToLAddr(f->Code() + 2, laddress));
  EXPECT_EQ(laddress, 0x102u);
}

// The row supplies the name, the native entry point and the Private flag; a native function
// carries no code but still takes its full name from the module.
TEST_P(Function, NativeFunctionsFromATableRow) {
  const Qel::NativeFunctionInfo row{"Spin", &native_one, Qel::NativeFlag::Private};
  Qel::HBHandle<FunctionObject> f = FunctionObject::NewNative(*machine_, row, module_.Id());
  Step();
  EXPECT_TRUE(f->IsNative());
  EXPECT_TRUE(f->IsPrivate());
  EXPECT_EQ(f->NativeFunction(), &native_one);
  EXPECT_EQ(f->CodeSize(), 0u);
  EXPECT_EQ(Text(f->Fullname()), "m:Spin");
  EXPECT_EQ(f->Module().Get(), &module_);
}

// Marking from the parent reaches its module and its child; sweeping keeps both and moves the
// unmarked lost function onto the garbage list.
TEST_P(Function, CollectorHooks) {
  Qel::HBHandle<FunctionObject> parent = Make("p", {0, 1, 0});
  Qel::HBHandle<FunctionObject> child = Make("c");
  Qel::HBHandle<FunctionObject> lost = Make("lost");
  parent->AddChildFunction(child.GetHandle());
  Step();
  parent->MarkAllItems();
  EXPECT_TRUE(module_.marked);
  EXPECT_TRUE(child->Flags() & FunctionFlag::Marked);
  EXPECT_FALSE(parent->SweepGarbage());
  EXPECT_FALSE(child->SweepGarbage());
  EXPECT_TRUE(lost->SweepGarbage());
  EXPECT_TRUE(Variant(VTag::Function, lost.GetHandle()).IsGarbage());
  EXPECT_EQ(machine_->Lists().garbage_functions, lost.GetHandle());
  // Made in the order parent, child, lost, the live list read lost, child, parent; with lost gone,
  // child is its head.
  EXPECT_EQ(machine_->Lists().live_functions, child.GetHandle());
  Step();
  // Destruction unlinks from whichever list holds the function.
  const uint32_t lost_id = lost.GetHandle();
  // Once the handle is released, deleting the swept function empties the garbage list, which held
  // only it.
  lost.Release();
  static_cast<FunctionObject*>(machine_->Object(lost_id))->Delete();
  EXPECT_EQ(machine_->Lists().garbage_functions, 0u);

  // A parent references its children's identifiers, and a child references its parent and its
  // module; an unrelated function references neither.
  EXPECT_TRUE(parent->References(Variant(VTag::Ident, Ident("c"))));
  EXPECT_TRUE(child->References(Variant(VTag::Function, parent.GetHandle())));
  EXPECT_TRUE(child->References(Variant(VTag::Module, module_.Id())));
  Qel::HBHandle<FunctionObject> other = Make("other");
  EXPECT_FALSE(other->References(Variant(VTag::Function, parent.GetHandle())));
}

// The generated names tell the two runs apart, with true being the compacted run.
INSTANTIATE_TEST_SUITE_P(Compaction, Function, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "CompactedBetweenSteps" : "InPlace";
                         });

}  // namespace
