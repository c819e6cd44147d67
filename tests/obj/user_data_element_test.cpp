/*
 * These tests cover the user data element. Its store is the description merged over the "data"
 * struct of a script module under UserData, and the script calls SetData and GetData read and
 * write fields of that store. The fixture loads two compiled modules and registers the element
 * type. Each test then builds an object holding a "user_data" element and reads the store by a
 * dotted key path. GetData answers copies, and a clone gets a store of its own.
 */
#include "obj/elements/user_data_element.h"

#include <gtest/gtest.h>

#include <string>

#include "obj/description.h"
#include "obj/element_factory.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/native_call.h"
#include "tests/support/script_values.h"

namespace ObjTest {
namespace {

using Obj::UserDataElement;

// The data module "UserData/shop": its "data" shares "price" with the descriptions below,
// adds "stock", holds "sizes" as a struct of its own and "colour" as a struct where the
// descriptions hold a number.
constexpr const char* kShopData = R"(
.body
  push_int 4
  new_struct
  push_ident 'price'
  push_int 1
  add_entry
  push_ident 'stock'
  push_int 12
  add_entry
  push_ident 'sizes'
  push_int 2
  new_struct
  push_ident 'small'
  push_int 1
  add_entry
  push_ident 'large'
  push_int 3
  add_entry
  add_entry
  push_ident 'colour'
  push_int 1
  new_struct
  push_ident 'red'
  push_int 1
  add_entry
  add_entry
  declare 'data'->slot
  assign
  push_nil
  return
.end
)";

// A data module whose "data" is no struct.
constexpr const char* kNumberData = R"(
.body
  push_int 5
  declare 'data'->slot
  assign
  push_nil
  return
.end
)";

class UserDataElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    // The modules are keyed as "scripts/UserData/<name>.o", so a data_file of "shop" finds the
    // module "UserData/shop".
    Start({{"scripts/UserData/shop.o", kShopData}, {"scripts/UserData/number.o", kNumberData}});
    // Registering the type lets a "user_data" entry under "elements" create this element.
    Obj::RegisterUserDataElement();
  }

  UserDataElement* Make(const Desc& description) {
    // The element description is nested as elements.user_data. The helper gives null when the
    // object can't be created.
    Obj::Object* object = Create(Desc().Struct("elements", Desc().Struct("user_data", description)));
    return object != nullptr ? static_cast<UserDataElement*>(object->GetElement(UserDataElement::kType)) : nullptr;
  }
  // How the stored value of a key, nested keys apart by '.', reads.
  static std::string Stored(const UserDataElement& element, const char* path) {
    // Describe gives text such as "integer 5", or "nil" for a key the store lacks.
    return Support::Describe(Support::MemberOf(Desc::Of(element.GetStore()), path));
  }
  // The value the call answers is returned. Whether the function name was known goes to known, if
  // given.
  static Qel::Variant Call(UserDataElement& element, const char* name, const Desc& params, bool* known = nullptr) {
    Qel::Variant result;
    const bool answer = element.CallMemberFunction(Crc(name), params, result);
    if (known != nullptr) *known = answer;
    return result;
  }
};

TEST_F(UserDataElementTest, TheDescriptionWinsOverTheDataFile) {
  // The file gives price 1, stock 12, sizes {small 1, large 3} and colour {red 1}. The description
  // overrides price with 5, sizes.small with 10 and colour with 2, and stock comes from the file
  // alone.
  UserDataElement* element = Make(
      Desc().String("data_file", "shop").Int("price", 5).Struct("sizes", Desc().Int("small", 10)).Int("colour", 2));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Stored(*element, "price"), "integer 5");
  EXPECT_EQ(Stored(*element, "stock"), "integer 12");
  // Nested structs merge key by key; a struct against a number keeps the store's value.
  EXPECT_EQ(Stored(*element, "sizes.small"), "integer 10");
  EXPECT_EQ(Stored(*element, "sizes.large"), "integer 3");
  EXPECT_EQ(Stored(*element, "colour"), "integer 2");
  Qel::Variant file;
  // The data_file key is kept in the store as the string it was given.
  ASSERT_TRUE(element->GetData("data_file", file));
  Qel::HBHandle<Qel::StringInterface> name;
  ASSERT_TRUE(file.Get(name));
  EXPECT_STREQ(name->Text(), "shop");
}

TEST_F(UserDataElementTest, AStructInTheDescriptionKeepsItsPlaceAgainstANumber) {
  // Here the description's struct replaces the file's number 1 for price. The file's other keys,
  // such as colour, are still merged in.
  UserDataElement* element = Make(Desc().String("data_file", "shop").Struct("price", Desc().Int("base", 4)));
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Stored(*element, "price.base"), "integer 4");
  EXPECT_EQ(Stored(*element, "colour.red"), "integer 1");
}

TEST_F(UserDataElementTest, WithoutAUsableDataFileTheStoreIsTheDescription) {
  struct Case {
    const char* what;
    Desc description;
  };
  // In each case the store falls back to the description alone. An ident is not taken as a file
  // name, an unknown module loads nothing, and a number "data" is not merged.
  const Case cases[] = {
      {"no data file", Desc().Int("price", 5)},
      {"a data file that is not a string", Desc().Int("price", 5).Ident("data_file", "shop")},
      {"a missing module", Desc().Int("price", 5).String("data_file", "nowhere")},
      {"data that is no struct", Desc().Int("price", 5).String("data_file", "number")},
  };
  for (const Case& test : cases) {
    UserDataElement* element = Make(test.description);
    ASSERT_NE(element, nullptr) << test.what;
    EXPECT_EQ(Stored(*element, "price"), "integer 5") << test.what;
    // The entry counts are equal, so no key from any file was added.
    EXPECT_EQ(element->GetStore()->Entries(), test.description.handle->Entries()) << test.what;
    // The store is a copy: it is not the description itself.
    EXPECT_NE(element->GetStore().Get(), test.description.handle.Get()) << test.what;
  }
  // Only the named modules were loaded, and "shop" never.
  EXPECT_FALSE(Script::g_Manager->FindModule("UserData/shop"));
}

TEST_F(UserDataElementTest, SetDataAddsAFieldThatGetDataAnswers) {
  UserDataElement* element = Make(Desc().Int("price", 5));
  ASSERT_NE(element, nullptr);
  // SetData answers nil and adds a key that was not in the store.
  EXPECT_EQ(Support::Describe(Call(*element, "SetData", Desc().String("field", "score").Int("data", 7))), "nil");
  EXPECT_EQ(Support::Describe(Call(*element, "GetData", Desc().String("field", "score"))), "integer 7");
  // A number replaces the integer, so a field does not keep its earlier type.
  Call(*element, "SetData", Desc().String("field", "price").Number("data", 1.5f));
  EXPECT_EQ(Support::Describe(Call(*element, "GetData", Desc().String("field", "price"))), "number 1.5");
  // A field the store lacks reads as nil.
  EXPECT_EQ(Support::Describe(Call(*element, "GetData", Desc().String("field", "never"))), "nil");
}

TEST_F(UserDataElementTest, GetDataAnswersACopyThatOnlySetDataWritesBack) {
  UserDataElement* element = Make(Desc().Struct("stock", Desc().Int("eggs", 3)));
  ASSERT_NE(element, nullptr);
  // The struct GetData answers is a copy. Changing it leaves the store as it was until SetData
  // writes the copy back.
  const Qel::Variant answered = Call(*element, "GetData", Desc().String("field", "stock"));
  Qel::HBHandle<Qel::StructInterface> stock;
  ASSERT_TRUE(answered.Get(stock) && stock);
  ASSERT_TRUE(Obj::Description::Set(stock, "eggs", Desc::Of(9)));
  EXPECT_EQ(Stored(*element, "stock.eggs"), "integer 3");
  Call(*element, "SetData", Desc().String("field", "stock").Value("data", answered));
  EXPECT_EQ(Stored(*element, "stock.eggs"), "integer 9");
}

TEST_F(UserDataElementTest, MissingArgumentsChangeNothingAndAnswerTrue) {
  UserDataElement* element = Make(Desc().Int("price", 5));
  ASSERT_NE(element, nullptr);
  struct Case {
    const char* name;
    Desc params;
    bool known;
  };
  // A missing field, a missing data value or a field given as an ident is ignored, and the call
  // still answers true. Only an unknown name answers false.
  const Case cases[] = {
      {"SetData", Desc(), true},
      {"SetData", Desc().String("field", "price"), true},
      {"SetData", Desc().Ident("field", "price").Int("data", 9), true},
      {"GetData", Desc(), true},
      {"GetData", Desc().Ident("field", "price"), true},
      {"Unknown", Desc().String("field", "price"), false},
  };
  for (const Case& test : cases) {
    // known starts as the opposite of the expected value, so the check proves the call wrote it.
    bool known = !test.known;
    EXPECT_EQ(Support::Describe(Call(*element, test.name, test.params, &known)), "nil") << test.name;
    EXPECT_EQ(known, test.known) << test.name;
  }
  EXPECT_EQ(Stored(*element, "price"), "integer 5");
  // A null params struct is no argument either.
  Qel::Variant result;
  EXPECT_TRUE(element->CallMemberFunction(Crc("SetData"), {}, result));
  EXPECT_TRUE(element->CallMemberFunction(Crc("GetData"), {}, result));
}

TEST_F(UserDataElementTest, AClonesStoreIsItsOwn) {
  UserDataElement* element = Make(Desc().Int("price", 5));
  ASSERT_NE(element, nullptr);
  // The clone is changed, both on an existing key and with a new one, and the original must keep
  // price 5 and gain no score.
  auto* clone = static_cast<UserDataElement*>(element->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(Stored(*clone, "price"), "integer 5");
  Call(*clone, "SetData", Desc().String("field", "price").Int("data", 6));
  Call(*clone, "SetData", Desc().String("field", "score").Int("data", 1));
  EXPECT_EQ(Stored(*clone, "price"), "integer 6");
  EXPECT_EQ(Stored(*element, "price"), "integer 5");
  EXPECT_EQ(Stored(*element, "score"), "nil");
  // The clone belongs to the test, which removes and destroys it.
  clone->RemoveAndDestroy();
}

}  // namespace
}  // namespace ObjTest
