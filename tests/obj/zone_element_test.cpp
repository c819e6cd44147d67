/*
 * These tests cover the zone element, created straight from the element factory. Its description
 * sets a model name, cut to 31 characters, and option bits that the "CreateScene" and "hidden"
 * calls report. The fixture records every element it makes or clones in made_ and destroys them
 * all in TearDown. The Answers helper joins the three call results into one string, so each case
 * is checked against a single expected text.
 */
#include "obj/elements/zone_element.h"

#include <gtest/gtest.h>

#include <string>

#include "obj/element_factory.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/native_call.h"

namespace ObjTest {
namespace {

using Obj::ZoneElement;

class ZoneElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    Start();
    Obj::RegisterZoneElement();
  }
  void TearDown() override {
    // Each element made or cloned by a test is removed and destroyed here, before the base
    // fixture's teardown.
    for (Obj::Element* element : made_) element->RemoveAndDestroy();
    CreationTest::TearDown();
  }

  ZoneElement* Make(const Desc& description) {
    auto* element = static_cast<ZoneElement*>(Obj::g_ElementFactory->CreateElement(ZoneElement::kType, description));
    if (element != nullptr) made_.push_back(element);
    return element;
  }
  ZoneElement* CloneOf(const ZoneElement& element) {
    auto* clone = static_cast<ZoneElement*>(element.Clone());
    if (clone != nullptr) made_.push_back(clone);
    return clone;
  }
  // The answers to "GetName", "CreateScene" and "hidden".
  static std::string Answers(ZoneElement& element, const Qel::HBHandle<Qel::StructInterface>& params = {}) {
    std::string answers;
    // Answers puts strings in quotes and describes other values. Each answer is followed by ", "
    // except the last, "hidden", the only name starting with 'h'.
    for (const char* name : {"GetName", "CreateScene", "hidden"}) {
      Qel::Variant result;
      EXPECT_TRUE(element.CallMemberFunction(Crc(name), params, result)) << name;
      Qel::HBHandle<Qel::StringInterface> text;
      answers += result.Get(text) && text ? std::string("'") + text->Text() + "'" : Support::Describe(result);
      answers += name[0] == 'h' ? "" : ", ";
    }
    return answers;
  }

  std::vector<Obj::Element*> made_;
};

TEST_F(ZoneElementTest, TheDescriptionSetsTheNameAndOptions) {
  struct Case {
    Desc description;
    uint32_t options;
    const char* answers;
  };
  // These cases show that bit 0 goes with hidden and bit 1 with create_scene. The default 0x02
  // answers create_scene true and hidden false, and both keys set to true would give 0x03.
  const Case cases[] = {
      {Desc(), 0x02, "'', boolean true, boolean false"},
      {Desc().String("model_name", "kitchen").Bool("create_scene", false).Bool("hidden", true), 0x01,
       "'kitchen', boolean false, boolean true"},
      // Keys of another kind keep the defaults.
      {Desc().Ident("model_name", "kitchen").Int("hidden", 1).Int("create_scene", 0), 0x02,
       "'', boolean true, boolean false"},
      {Desc().Bool("hidden", true), 0x03, "'', boolean true, boolean true"},
  };
  for (const Case& test : cases) {
    ZoneElement* element = Make(test.description);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetOptions(), test.options) << test.answers;
    EXPECT_EQ(Answers(*element), test.answers);
  }
}

TEST_F(ZoneElementTest, ALongNameIsCutToThirtyOneCharacters) {
  const std::string name(40, 'n');
  ZoneElement* element = Make(Desc().String("model_name", name.c_str()));
  ASSERT_NE(element, nullptr);
  // A 40-character name keeps only its first 31 characters, and a name of exactly 31 is kept
  // whole.
  EXPECT_EQ(std::string(element->GetModelName()), name.substr(0, 31));
  EXPECT_EQ(std::string(Make(Desc().String("model_name", name.substr(0, 31).c_str()))->GetModelName()),
            name.substr(0, 31));
}

TEST_F(ZoneElementTest, AClonesOptionsAreThoseOfANewElement) {
  ZoneElement* element = Make(Desc().String("model_name", "kitchen").Bool("hidden", true).Bool("create_scene", false));
  ASSERT_NE(element, nullptr);
  ZoneElement* clone = CloneOf(*element);
  ASSERT_NE(clone, nullptr);
  // The clone keeps the model name but gets the default options, create_scene true and hidden
  // false. The original keeps its own.
  EXPECT_EQ(Answers(*clone), "'kitchen', boolean true, boolean false");
  EXPECT_EQ(Answers(*element), "'kitchen', boolean false, boolean true");
}

TEST_F(ZoneElementTest, TheParamsChangeNoAnswer) {
  ZoneElement* element = Make(Desc().String("model_name", "kitchen"));
  ASSERT_NE(element, nullptr);
  const std::string expected = "'kitchen', boolean true, boolean false";
  EXPECT_EQ(Answers(*element), expected);
  // The params are ignored: an empty struct, or one naming another model and hidden, gives the
  // same answers.
  EXPECT_EQ(Answers(*element, Desc()), expected);
  EXPECT_EQ(Answers(*element, Desc().String("model_name", "other").Bool("hidden", true)), expected);
  Qel::Variant result;
  // SetName is not a known call, so it returns false and leaves the result nil.
  EXPECT_FALSE(element->CallMemberFunction(Crc("SetName"), Desc(), result));
  EXPECT_EQ(Support::Describe(result), "nil");
}

}  // namespace
}  // namespace ObjTest
