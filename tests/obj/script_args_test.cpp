/*
 * Tests Obj::ScriptArgs, the reader that takes typed values out of a script call's parameter list,
 * along with the user-pointer registry and the message-parameter holder that it depends on. The
 * fixture owns the values and a Qel::Params that points at them, so a reader made by Args stays
 * valid only until the next Args call replaces both. Object and element arguments pass only when
 * their registered pointer and type still match a live entry. Stale cells, foreign type ids, null
 * pointers and plain integers all come back as nullptr. The registry test runs without the fixture
 * and retires everything it registered before it ends.
 */
#include <gtest/gtest.h>

#include <vector>

#include "obj/script_args.h"
#include "obj/script_message_params.h"
#include "script/vm/qel_user_pointer.h"
#include "tests/obj/object_module_fixture.h"

namespace ObjTest {
namespace {

class ScriptArgsTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    StartModule();
  }

  // The reader over the values, which the test keeps.
  Obj::ScriptArgs Args(std::vector<Qel::Variant> values) {
    // The values are moved into the member so that the pointer taken on the next line stays valid
    // after the caller's vector is gone.
    values_ = std::move(values);
    // params_ points into values_'s buffer, so nothing may resize values_ while the returned
    // reader is still in use.
    params_ = {static_cast<int32_t>(values_.size()), values_.data()};
    return Obj::ScriptArgs(&params_);
  }
  // Builds a script array that holds the entries in order and wraps it as one Variant, so that
  // Vector can be tried on mixed contents.
  Qel::Variant Numbers(std::vector<Qel::Variant> entries) const {
    Qel::HBHandle<Qel::ArrayInterface> array = Script::g_Manager->NewArray(static_cast<int>(entries.size()));
    for (size_t index = 0; index < entries.size(); ++index) array->SetValueByIndex(static_cast<int>(index), entries[index]);
    return Desc::Of(array);
  }

  std::vector<Qel::Variant> values_;
  Qel::Params params_;
};

TEST_F(ScriptArgsTest, EachReaderTakesOnlyItsKind) {
  // One cell of each kind, so that each reader can be tried both on its own kind and on the cells
  // next to it.
  const Obj::ScriptArgs args = Args({Int(5), Number(2.5f), Id("leg"), Text("leg"), Bool(true), Of(Desc())});
  int integer = -1;
  EXPECT_TRUE(args.Integer(0, integer));
  EXPECT_EQ(integer, 5);
  EXPECT_FALSE(args.Integer(1, integer));  // a number is no integer
  float number = 0.0f;
  EXPECT_TRUE(args.Number(1, number));
  EXPECT_EQ(number, 2.5f);
  // Number widens an integer (5 reads as 5.0), but Integer refuses a float, as the check above
  // shows.
  EXPECT_TRUE(args.Number(0, number));  // an integer reads as a number
  EXPECT_EQ(number, 5.0f);
  EXPECT_FALSE(args.Number(2, number));
  checksum32 name = 0;
  EXPECT_TRUE(args.Ident(2, name));
  EXPECT_EQ(name, Crc("leg"));
  EXPECT_FALSE(args.Ident(0, name));
  EXPECT_FALSE(args.Ident(3, name));  // a string is no identifier
  // Name takes an integer as a checksum, so Int(5) reads back as 5u, while the float in cell 1 is
  // refused.
  EXPECT_TRUE(args.Name(0, name));
  EXPECT_EQ(name, 5u);
  EXPECT_FALSE(args.Name(1, name));
  bool flag = false;
  EXPECT_TRUE(args.Boolean(4, flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(args.Boolean(0, flag));
  Qel::HBHandle<Qel::StructInterface> description;
  EXPECT_TRUE(args.Struct(5, description));
  EXPECT_FALSE(args.Struct(4, description));
  Qel::HBHandle<Qel::FunctionInterface> function;
  EXPECT_FALSE(args.Function(5, function));
}

TEST_F(ScriptArgsTest, AnIndexOutsideTheListIsMissing) {
  const Obj::ScriptArgs args = Args({Int(1)});
  int integer = 0;
  EXPECT_FALSE(args.Integer(1, integer));
  EXPECT_FALSE(args.Integer(-1, integer));
  // Value past the end gives a nil Variant instead of failing.
  EXPECT_TRUE(args.Value(3).IsNil());
  // A reader built over no parameter list counts zero and refuses every index.
  const Obj::ScriptArgs none(nullptr);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_FALSE(none.Integer(0, integer));
}

TEST_F(ScriptArgsTest, AVectorKeepsItsDefaultsWhereTheArrayHasNoNumber) {
  const Obj::ScriptArgs args = Args({Numbers({Int(1), Text("x")}), Int(4)});
  // Worked case: the array holds Int(1) and then a string, so only x becomes 1.0, and y, z and w
  // keep 8, 7 and 6.
  Math::Vector vector(9.0f, 8.0f, 7.0f, 6.0f);
  EXPECT_TRUE(args.Vector(0, vector));
  EXPECT_EQ(vector.x, 1.0f);
  EXPECT_EQ(vector.y, 8.0f);
  EXPECT_EQ(vector.z, 7.0f);
  EXPECT_EQ(vector.w, 6.0f);
  // Int(4) is not an array, so the read fails and leaves the vector as it was, with x still 1.
  EXPECT_FALSE(args.Vector(1, vector));
  EXPECT_EQ(vector.x, 1.0f);
}

TEST_F(ScriptArgsTest, ObjectsAndElementsComeOnlyThroughTheRegistry) {
  Obj::Object* object = Make(Desc().Struct("elements", Desc().Struct("probe", Desc())));
  ProbeElement* probe = Probe(object);
  int stranger = 0;
  // An address the registry never saw, under a type id of its own, so neither getter accepts it.
  const Qel::Variant unlisted = Desc::Of(Qel::UserPointer{&stranger, static_cast<int16_t>(0xFFFF)});
  // The live object registered under type 7, which the getters refuse even though the address is
  // valid.
  const Qel::Variant other_type = Desc::Of(Qel::UserPointer{object, 7});
  const Obj::ScriptArgs args =
      Args({Ptr(object), Ptr(probe), unlisted, other_type, Ptr(static_cast<Obj::Object*>(nullptr)), Int(1)});
  // Each getter accepts only its own kind: the object's cell gives no element, and the probe's
  // cell gives no object.
  EXPECT_EQ(args.GetObject(0), object);
  EXPECT_EQ(args.GetElement(0), nullptr);
  EXPECT_EQ(args.GetElement(1), probe);
  EXPECT_EQ(args.GetObject(1), nullptr);
  // Indices 2 to 5 hold the unregistered address, the wrong type, a null object and a plain
  // integer, and each one fails for both getters.
  for (int index = 2; index < 6; ++index) {
    EXPECT_EQ(args.GetObject(index), nullptr) << index;
    EXPECT_EQ(args.GetElement(index), nullptr) << index;
  }
  // Marked for deletion it still lives until the purge.
  object->MarkForDelete(false);
  EXPECT_EQ(Args({Ptr(object)}).GetObject(0), object);
}

TEST_F(ScriptArgsTest, TheCellsOfAGoneObjectOrElementNoLongerReadAsUserPointers) {
  Obj::Object* object = Make(Desc().Struct("elements", Desc().Struct("probe", Desc())));
  const Qel::Variant object_cell = Ptr(object);
  const Qel::Variant element_cell = Ptr(Probe(object));
  // Destroying the element makes its cell stop reading at once, while the object's cell still
  // reads until the object is purged.
  Probe(object)->RemoveAndDestroy();
  Qel::UserPointer pointer;
  EXPECT_FALSE(element_cell.Get(pointer));
  EXPECT_TRUE(object_cell.Get(pointer));
  object->MarkForDelete(false);
  // The object is purged only by the manager's update, and only after that does its cell stop
  // reading as a user pointer.
  Obj::g_Manager->Update();
  EXPECT_FALSE(object_cell.Get(pointer));
  EXPECT_EQ(Args({object_cell, element_cell}).GetObject(0), nullptr);
  EXPECT_EQ(Args({object_cell, element_cell}).GetElement(1), nullptr);
}

TEST(UserPointerRegistry, ARetiredPairGetsANewIdWhenItComesBack) {
  int first = 0;
  int range[4] = {};
  const Qel::UserPointer pair{&first, 3};
  // The same pair gives the same id when registered again, while another type at the same address
  // gets an id of its own.
  const uint32_t id = Qelvm::UserPointers::Register(pair);
  const uint32_t other_type = Qelvm::UserPointers::Register({&first, 4});
  const uint32_t in_range = Qelvm::UserPointers::Register({&range[2], 3});
  EXPECT_EQ(Qelvm::UserPointers::Register(pair), id);
  // Retire drops every id registered at the address, whatever its type.
  Qelvm::UserPointers::Retire(&first);
  Qel::UserPointer found;
  EXPECT_FALSE(Qelvm::UserPointers::Lookup(id, found));
  EXPECT_FALSE(Qelvm::UserPointers::Lookup(other_type, found));
  // A retired pair that is registered again gets a fresh id, so the id held from before cannot
  // reach the new entry.
  const uint32_t again = Qelvm::UserPointers::Register(pair);
  EXPECT_NE(again, id);
  EXPECT_TRUE(Qelvm::UserPointers::Lookup(again, found));
  EXPECT_EQ(found.pointer, &first);
  // &range[2] lies between the two bounds and is retired, while &first lies outside them and
  // survives.
  Qelvm::UserPointers::RetireRange(&range[0], &range[3]);
  EXPECT_FALSE(Qelvm::UserPointers::Lookup(in_range, found));
  EXPECT_TRUE(Qelvm::UserPointers::Lookup(again, found));
  // Retired at the end so that no registration outlives this test.
  Qelvm::UserPointers::Retire(&first);
}

TEST_F(ScriptArgsTest, MessageParametersReadOnlyForTheLengthOfTheCall) {
  const Desc params = Desc().Int("value", 7);
  const void* address = nullptr;
  {
    // The holder makes its address readable only while it is in scope.
    Obj::ScriptMessageParams held(params.handle);
    address = held.Address();
    EXPECT_EQ(ParamsValue(address), 7);
  }
  // Once the holder has gone out of scope, its old address no longer reads.
  EXPECT_FALSE(Obj::ScriptMessageParams::Read(address));
  Obj::Object* object = Make();
  // An object's address was never a parameter holder, so it is refused just like null.
  EXPECT_FALSE(Obj::ScriptMessageParams::Read(object));
  EXPECT_FALSE(Obj::ScriptMessageParams::Read(nullptr));
}

}  // namespace
}  // namespace ObjTest
