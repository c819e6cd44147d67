/*
 * Drives an input element on channel 0 through whole frames of pad samples, and checks both the
 * messages its object hears and the answers of its pad-reading functions. Each test builds an
 * object through Make and feeds one sample per frame through Frame, which runs the device task,
 * then the handler task, then the object update. Heard turns the recording element's message
 * counts into one digit per frame. SetUp brings up the pads and both input managers and connects a
 * nunchuk before the element type is registered, so every test starts from the same pad state.
 */
#include "obj/elements/input_element.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/input.h"
#include "core/mim.h"
#include "core/wii_input.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "tests/obj/creation_fixture.h"
#include "tests/support/native_call.h"

namespace ObjTest {
namespace {

using Obj::InputElement;
using Plat::Pad::kButtonA;  // the pad's "x"
using Plat::Pad::kButtonC;  // the pad's "L1"

// A remote sample with the buttons held and the nunchuk's stick at (x, y), up positive.
Plat::Pad::Status Sample(uint32_t hold, float x = 0.0f, float y = 0.0f) {
  Plat::Pad::Status sample;
  sample.hold = hold;
  // Stick values are unit floats with up positive; the analog-function test shows how the element
  // rescales them, with 0.5 reading as 512 and 0.25 up reading as -256.
  sample.nunchuk.stick = {x, y};
  return sample;
}

// Input elements on the real remote pad of channel 0 (with a nunchuk), its input-handler
// server fed through the remote stand-in, beside a recording element that keeps what the
// object hears.
class InputElementTest : public CreationTest {
 protected:
  void SetUp() override {
    CreationTest::SetUp();
    // Pads are reset here and again in TearDown, so each test starts with the same pad state.
    Plat::Test::ResetPads();
    Start();
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
    Inp::g_Manager->SetInputMap(nullptr);
    ASSERT_NE(Mim::Manager::Setup(), nullptr);
    // This creates the game-pad server device of port 0, which local elements with no "device"
    // entry end up reading; port 1 gets none, which is why the description test finds no device
    // there.
    Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, false);
    // The nunchuk is the extension whose stick Sample fills.
    Plat::Test::ConnectPad(0, Plat::Pad::kDeviceNunchuk);
    // Registration comes last, once both managers are up; Make cannot create an input element
    // without it.
    ASSERT_TRUE(Obj::RegisterInputElement());
  }
  void TearDown() override {
    // The elements let go of their handlers before the servers go.
    Obj::Manager::Shutdown();
    // The managers go in the reverse order of their setup.
    Mim::Manager::Shutdown();
    Inp::Manager::Shutdown();
    Plat::Test::ResetPads();
    CreationTest::TearDown();
  }

  // One map entry: the combination of {button, status} pairs (none: no "combination") and
  // the command.
  static Qel::HBHandle<Qel::StructInterface> Entry(const std::vector<std::pair<const char*, const char*>>& combination,
                                                   const char* command, bool with_combination = true) {
    // With with_combination false the entry has no "combination" key at all, which is not the same
    // as an empty list; the slot test checks that both forms pass on every frame.
    Desc entry;
    if (with_combination) {
      std::vector<Qel::HBHandle<Qel::StructInterface>> slots;
      for (const auto& [button, status] : combination)
        slots.push_back(Desc().Ident("button", button).Ident("status", status).handle);
      entry.Structs("combination", slots);
    }
    entry.Ident("command", command);
    return entry.handle;
  }
  static Qel::HBHandle<Qel::StructInterface> Analog(const char* command, std::initializer_list<float> range,
                                                    bool with_range = true) {
    Desc entry;
    // Both axes are always the left stick's; only the range is optional.
    entry.Ident("axis_1", "left_stick_x").Ident("axis_2", "left_stick_y").Ident("command", command);
    if (with_range) entry.Numbers("magnitude_range", range);
    return entry.handle;
  }
  static Desc Local() { return Desc().Bool("local", true); }

  // An object with the input element of the description and a recording element.
  InputElement* Make(const Desc& input) {
    object_ = Create(Desc().Struct("elements", Desc().Struct("input", input).Struct("recording", Desc())));
    // Create gives null when the object cannot be built, and Make then returns null without
    // setting recorder_.
    if (object_ == nullptr) return nullptr;
    // Both lookups cast by type id, so they are valid only when Create built both elements.
    recorder_ = static_cast<RecordingElement*>(object_->GetElement(RecordingElement::kType));
    return static_cast<InputElement*>(object_->GetElement(InputElement::kType));
  }

  // One frame: the sample reaches the remote, the input tasks run, then the object
  // manager's update.
  static void Frame(const Plat::Pad::Status& sample) {
    // FeedPadSample fails when channel 0 has no pad to take the sample; that is reported as a
    // failure, but the frame still runs.
    EXPECT_TRUE(Plat::Test::FeedPadSample(0, sample));
    // Devices are processed before handlers, and both before the object update, so the messages
    // caused by this sample are heard within the same frame.
    Inp::g_Manager->GetProcessDevicesTask().vCall();
    Mim::g_Manager->GetProcessHandlersTask().vCall();
    Obj::g_Manager->Update();
  }
  // A frame per sample; for each message, the counts of it heard in every frame, the
  // messages' strings apart by spaces.
  std::string Heard(const std::vector<const char*>& messages, const std::vector<Plat::Pad::Status>& samples) {
    // There is one string per message, and each gains a digit per frame.
    std::vector<std::string> counts(messages.size());
    for (const Plat::Pad::Status& sample : samples) {
      std::vector<int> before;
      // The recorder's counts are running totals, so each frame's count is the difference from a
      // snapshot taken just before that frame.
      for (const char* message : messages) before.push_back(recorder_->Count(Crc(message)));
      Frame(sample);
      for (size_t index = 0; index < messages.size(); ++index) {
        counts[index] += std::to_string(recorder_->Count(Crc(messages[index])) - before[index]);
      }
    }
    std::string joined;
    // The strings are joined with single spaces; two messages over three frames give, for example,
    // "101 111".
    for (const std::string& text : counts) joined += (joined.empty() ? "" : " ") + text;
    return joined;
  }
  std::string Heard(const char* message, const std::vector<Plat::Pad::Status>& samples) {
    return Heard(std::vector<const char*>{message}, samples);
  }

  Qel::Variant Call(const char* name, const Qel::HBHandle<Qel::StructInterface>& params = {}) {
    Qel::Variant result;
    // The call is routed through the object by the element's type id; an unknown function leaves
    // result as a default Variant, which Describe renders as "nil".
    object_->CallElementFunction(InputElement::kType, Crc(name), params, result);
    return result;
  }
  std::string Answer(const char* name, const Qel::HBHandle<Qel::StructInterface>& params = {}) {
    return Support::Describe(Call(name, params));
  }

  // object_ is the object Make built last; the clone test points recorder_ at another object and
  // then restores object_.
  Obj::Object* object_ = nullptr;
  RecordingElement* recorder_ = nullptr;
};

// Reading the digits frame by frame: "held" fires on every frame in which x is set; "pushed" fires
// only when x goes from up to down, on frames one and five; "let_go" and "idle" fire only on frame
// four, the one frame in which x is up.
TEST_F(InputElementTest, DownSendsOnEveryHeldFrameAndPressedOncePerPress) {
  Make(Local().Structs("button_command_map", {Entry({{"x", "down"}}, "held"), Entry({{"x", "pressed"}}, "pushed"),
                                              Entry({{"x", "released"}}, "let_go"), Entry({{"x", "up"}}, "idle")}));
  // The first frame installs the device; its reading already sees the press.
  EXPECT_EQ(Heard({"held", "pushed", "let_go", "idle"},
                  {Sample(kButtonA), Sample(kButtonA), Sample(kButtonA), Sample(0), Sample(kButtonA)}),
            "11101 10001 00010 00010");
}

// Frame two matches because L1 is down and x goes down in that same frame. Frame three fails the
// pressed slot, frames four and six lack L1, and frame eight matches again because L1 was already
// held.
TEST_F(InputElementTest, CombinationHoldsOnlyWhenEverySlotDoes) {
  Make(Local().Structs("button_command_map", {Entry({{"L1", "down"}, {"x", "pressed"}}, "combo")}));
  // x pressed with L1 held, x held on, L1 let go, x pressed alone, then L1 held first.
  EXPECT_EQ(
      Heard("combo", {Sample(kButtonC), Sample(kButtonC | kButtonA), Sample(kButtonC | kButtonA), Sample(kButtonA),
                      Sample(0), Sample(kButtonA), Sample(kButtonC), Sample(kButtonC | kButtonA)}),
      "01000001");
}

// An unknown button name or an unknown status leaves its slot without a condition, so it never
// blocks the entry. "beside_x" therefore follows x alone (101), while the other entries fire on
// every frame.
TEST_F(InputElementTest, SlotsWithoutAConditionPass) {
  Make(Local().Structs(
      "button_command_map",
      {// "accept" is a logical input name, not a pad bit: its slot stays empty.
       Entry({{"accept", "pressed"}}, "unknown_name"), Entry({{"accept", "pressed"}, {"x", "down"}}, "beside_x"),
       Entry({{"x", "sometimes"}}, "unknown_status"), Entry({}, "no_combination", false),
       Entry({}, "empty_combination")}));
  EXPECT_EQ(Heard({"unknown_name", "beside_x", "unknown_status", "no_combination", "empty_combination"},
                  {Sample(kButtonA), Sample(0), Sample(kButtonA)}),
            "111 101 111 111 111");
}

// Only the first four slots are read: the fifth asks for L1, which is never held, yet the entry
// fires whenever x is down.
TEST_F(InputElementTest, ACombinationHasFourSlots) {
  Make(Local().Structs("button_command_map",
                       {Entry({{"x", "down"}, {"x", "down"}, {"x", "down"}, {"x", "down"}, {"L1", "down"}}, "c")}));
  EXPECT_EQ(Heard("c", {Sample(kButtonA), Sample(0)}), "10");
}

// The stick at (1, 1) has a magnitude of about 1.41 but counts as 1, so "full" holds there just as
// it does at (-1, 0), while "beyond", whose range starts above 1, never holds. The stick at (0.3,
// -0.4) has a magnitude of 0.5, which is inside the half range.
TEST_F(InputElementTest, StickMagnitudeIsLimitedToOne) {
  Make(Local().Structs("analog_command_map", {Analog("full", {1.0f, 1.0f}), Analog("beyond", {1.01f, 2.0f}),
                                              Analog("rest", {}, false), Analog("half", {0.4f, 0.6f})}));
  // Without a range the entry holds only at rest.
  EXPECT_EQ(Heard({"full", "beyond", "rest", "half"},
                  {Sample(0, 1.0f, 1.0f), Sample(0, -1.0f, 0.0f), Sample(0), Sample(0, 0.3f, -0.4f)}),
            "1100 0000 0010 0001");
}

// An entry without axis_2 ignores y, so (0, 1) fails the 0.9 floor of "x_only". An entry with no
// axes reads a magnitude of 0 and so always meets its 0-to-0 range.
TEST_F(InputElementTest, AnalogEntriesReadOnlyTheirAxes) {
  const Qel::HBHandle<Qel::StructInterface> x_only =
      Desc().Ident("axis_1", "left_stick_x").Numbers("magnitude_range", {0.9f, 1.0f}).Ident("command", "x_only");
  const Qel::HBHandle<Qel::StructInterface> no_axes =
      Desc().Numbers("magnitude_range", {0.0f, 0.0f}).Ident("command", "no_axes");
  Make(Local().Structs("analog_command_map", {x_only, no_axes}));
  EXPECT_EQ(Heard({"x_only", "no_axes"}, {Sample(0, 1.0f, 0.0f), Sample(0, 0.0f, 1.0f)}), "10 11");
}

TEST_F(InputElementTest, EveryFrameTheObjectHearsThePadData) {
  InputElement* input = Make(Local());
  ASSERT_NE(input, nullptr);
  const void* pointer = nullptr;
  // input_received comes every frame, even a frame with no button held, and carries a pointer to
  // the element's own pad data.
  recorder_->on_message = [&](Obj::GameMessage& message) {
    if (message.GetId() == InputElement::kInputReceived) pointer = message.GetPointer();
  };
  EXPECT_EQ(Heard("input_received", {Sample(0), Sample(kButtonA)}), "11");
  ASSERT_NE(input->GetDevice(), nullptr);
  EXPECT_EQ(pointer, &input->GetPadData());
}

// Without "local" the element takes no handler, so no frame reaches it and every reading function
// gives its no-device answer.
TEST_F(InputElementTest, AnElementThatIsNotLocalReadsNothing) {
  InputElement* input = Make(Desc().Structs("button_command_map", {Entry({}, "c", false)}));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->GetHandler(), nullptr);
  EXPECT_EQ(Heard("input_received", {Sample(kButtonA)}), "0");
  EXPECT_EQ(Heard("c", {Sample(kButtonA)}), "0");
  // The pad-reading functions answer as without a device.
  EXPECT_EQ(Answer("InputIsDown", Desc().Ident("button", "x")), "boolean false");
  EXPECT_EQ(Answer("InputIsUp", Desc().Ident("button", "x")), "boolean true");
  EXPECT_EQ(Answer("InputWasPressed", Desc().Ident("button", "x")), "boolean false");
  // The less-than functions answer with integers rather than booleans.
  EXPECT_EQ(Answer("InputIsLessThan", Desc().Ident("button", "left_stick_x").Int("value", 5)), "integer 0");
  EXPECT_EQ(Answer("MagnitudeIsLessThan", Desc().Int("value", 5)), "integer 0");
  EXPECT_EQ(Answer("GetInputValue", Desc().Ident("button", "left_stick_x")), "nil");
  EXPECT_EQ(Answer("GetNormalizedInputValue", Desc().Ident("button", "left_stick_x")), "nil");
  EXPECT_EQ(Answer("UpdateInput"), "nil");
  EXPECT_EQ(recorder_->Count(InputElement::kInputReceived), 0);
}

TEST_F(InputElementTest, ButtonFunctionsReadThePadBits) {
  Make(Local());
  Frame(Sample(kButtonA));
  const Desc x = Desc().Ident("button", "x");
  const Desc l1 = Desc().Ident("button", "L1");
  EXPECT_EQ(Answer("InputIsDown", x), "boolean true");
  EXPECT_EQ(Answer("InputIsUp", x), "boolean false");
  EXPECT_EQ(Answer("InputIsUp", l1), "boolean true");
  EXPECT_EQ(Answer("InputWasPressed", x), "boolean true");
  EXPECT_EQ(Answer("InputWasReleased", x), "boolean false");
  // A logical name and a missing name are no input.
  EXPECT_EQ(Answer("InputIsDown", Desc().Ident("button", "accept")), "boolean false");
  EXPECT_EQ(Answer("InputIsDown"), "boolean false");
  EXPECT_EQ(Answer("InputWasPressed"), "boolean false");
  Frame(Sample(0));
  // One frame later the press is no longer new, but the release is.
  EXPECT_EQ(Answer("InputWasPressed", x), "boolean false");
  EXPECT_EQ(Answer("InputWasReleased", x), "boolean true");
  // An unknown name answers nil through the object, while the element's own CallMemberFunction
  // reports it by returning false.
  EXPECT_EQ(Answer("NoSuchFunction", x), "nil");
  Qel::Variant result;
  EXPECT_FALSE(object_->GetElement(InputElement::kType)->CallMemberFunction(Crc("NoSuchFunction"), x, result));
}

TEST_F(InputElementTest, AnalogFunctionsReadTheStick) {
  Make(Local());
  // x = 512, y = -256 (up is negative).
  Frame(Sample(0, 0.5f, 0.25f));
  struct Case {
    const char* function;
    Desc params;
    const char* answer;
  };
  const auto both = [](int value) {
    return Desc().Ident("axis1", "left_stick_x").Ident("axis2", "left_stick_y").Int("value", value);
  };
  // Absolute comparisons take the size of both sides: |-256| = 256 beats |-255| but not 256.
  // Magnitude is also compared against the absolute value, so both(-573) still gives 572.4 < 573.
  // With only axis1 the magnitude is 512, and with no axes it is 0, which is under 1. A missing
  // "value" counts as 0, and -256 is less than that. Normalizing uses the same scale, so 512 reads
  // as 0.5 and a button reads as 0.
  const Case cases[] = {
      {"GetInputValue", Desc().Ident("button", "left_stick_x"), "integer 512"},
      {"GetInputValue", Desc().Ident("button", "left_stick_y"), "integer -256"},
      // The buttons have no analog entry.
      {"GetInputValue", Desc().Ident("button", "x"), "nil"},
      {"GetInputValue", Desc(), "nil"},
      {"GetNormalizedInputValue", Desc().Ident("button", "left_stick_x"), "number 0.5"},
      {"GetNormalizedInputValue", Desc().Ident("button", "x"), "number 0"},
      {"InputIsGreaterThan", Desc().Ident("button", "left_stick_x").Int("value", 511), "boolean true"},
      {"InputIsGreaterThan", Desc().Ident("button", "left_stick_x").Int("value", 512), "boolean false"},
      {"InputIsGreaterThan", Desc().Ident("button", "x").Int("value", -1), "boolean false"},
      {"InputIsLessThan", Desc().Ident("button", "left_stick_y").Int("value", -255), "integer 1"},
      {"InputIsLessThan", Desc().Ident("button", "left_stick_y").Int("value", -256), "integer 0"},
      {"InputIsLessThan", Desc().Ident("button", "left_stick_y"), "integer 1"},
      {"AbsoluteInputIsGreaterThan", Desc().Ident("button", "left_stick_y").Int("value", -255), "boolean true"},
      {"AbsoluteInputIsGreaterThan", Desc().Ident("button", "left_stick_y").Int("value", 256), "boolean false"},
      {"AbsoluteInputIsLessThan", Desc().Ident("button", "left_stick_y").Int("value", -257), "boolean true"},
      {"AbsoluteInputIsLessThan", Desc().Ident("button", "left_stick_y").Int("value", 256), "boolean false"},
      // sqrt(512^2 + 256^2) is about 572.4.
      {"MagnitudeIsGreaterThan", both(-572), "boolean true"},
      {"MagnitudeIsGreaterThan", both(573), "boolean false"},
      {"MagnitudeIsGreaterThan", Desc().Ident("axis1", "left_stick_x").Int("value", 511), "boolean true"},
      {"MagnitudeIsLessThan", both(-573), "integer 1"},
      {"MagnitudeIsLessThan", both(572), "integer 0"},
      {"MagnitudeIsLessThan", Desc().Int("value", 1), "integer 1"},
  };
  for (const Case& test : cases) {
    // The function name is streamed into each failure, so a broken case can be told apart from the
    // others.
    EXPECT_EQ(Answer(test.function, test.params), test.answer) << test.function;
  }
}

// Hold time is measured in milliseconds from this button's own press. x goes down at the 1000 ms
// mark, so 99 ms later the 100 ms threshold fails and at 100 ms it holds. The default threshold is
// not met at 100 ms but is met 5000 ms after the press.
TEST_F(InputElementTest, HeldAfterTheHoldTime) {
  Make(Local());
  const Desc x = Desc().Ident("button", "x");
  const Desc quick = Desc().Ident("button", "x").Number("hold_time", 100.0f);
  // Milliseconds are turned into OS ticks before the test clock moves.
  auto advance = [](uint32_t milliseconds) { Plat::Test::AdvanceTime(Plat::Os::MillisecondsToTicks(milliseconds)); };
  Frame(Sample(0));
  EXPECT_EQ(Answer("InputWasHeld", x), "boolean false");
  advance(1000);
  Frame(Sample(kButtonA));
  // Another button's event is newer; x's press is what counts.
  advance(50);
  Frame(Sample(kButtonA | kButtonC));
  advance(49);
  Frame(Sample(kButtonA | kButtonC));
  EXPECT_EQ(Answer("InputWasHeld", quick), "boolean false");
  advance(1);
  Frame(Sample(kButtonA | kButtonC));
  EXPECT_EQ(Answer("InputWasHeld", quick), "boolean true");
  EXPECT_EQ(Answer("InputWasHeld", x), "boolean false");
  advance(4900);
  Frame(Sample(kButtonA));
  EXPECT_EQ(Answer("InputWasHeld", x), "boolean true");
  // Let go, it is not held however old the press.
  Frame(Sample(0));
  EXPECT_EQ(Answer("InputWasHeld", quick), "boolean false");
  // Even a hold time of zero needs the button to be down.
  EXPECT_EQ(Answer("InputWasHeld", Desc().Ident("button", "L1").Number("hold_time", 0.0f)), "boolean false");
}

// The clone shares the original's device but takes no handler and copies none of the map entries,
// so on its new object it still sends input_received each frame and never sends "c".
TEST_F(InputElementTest, AClonedElementKeepsOnlyTheDevice) {
  InputElement* input = Make(Local().Structs("button_command_map", {Entry({}, "c", false)}));
  ASSERT_NE(input, nullptr);
  Frame(Sample(0));
  ASSERT_NE(input->GetDevice(), nullptr);
  Obj::Object* original = object_;
  Obj::Object* copy = Create(Desc().Struct("elements", Desc().Struct("recording", Desc())));
  ASSERT_NE(copy, nullptr);
  auto* clone = static_cast<InputElement*>(input->Clone());
  ASSERT_NE(clone, nullptr);
  copy->AddElement(clone);
  EXPECT_EQ(clone->GetDevice(), input->GetDevice());
  EXPECT_EQ(clone->GetHandler(), nullptr);
  EXPECT_EQ(clone->GetButtonCommandCount(), 0);
  EXPECT_EQ(clone->GetAnalogCommandCount(), 0);
  recorder_ = static_cast<RecordingElement*>(copy->GetElement(RecordingElement::kType));
  EXPECT_EQ(Heard("input_received", {Sample(0), Sample(kButtonA)}), "11");
  EXPECT_EQ(recorder_->Count(Crc("c")), 0);
  // This points the fixture back at the first object.
  object_ = original;
}

// Stop drops the handler and pauses the element but keeps the device; after it, neither commands
// nor input_received are sent.
TEST_F(InputElementTest, AStoppedElementIsPausedAndReadsNothing) {
  InputElement* input = Make(Local().Structs("button_command_map", {Entry({}, "c", false)}));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(Heard("c", {Sample(0)}), "1");
  input->Stop();
  EXPECT_EQ(input->GetHandler(), nullptr);
  EXPECT_TRUE(input->IsPaused());
  EXPECT_NE(input->GetDevice(), nullptr);
  EXPECT_EQ(Heard("c", {Sample(kButtonA), Sample(0)}), "00");
  EXPECT_EQ(Heard("input_received", {Sample(0)}), "0");
}

TEST_F(InputElementTest, TheDeviceComesFromTheDescription) {
  // The pad of port 1 has no server device here, so the handler never runs.
  InputElement* input = Make(Local().Int("device", Mim::GamePadServer(1)));
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->GetHandler(), nullptr);
  EXPECT_EQ(input->GetHandler()->GetServerIndex(), Mim::GamePadServer(1));
  Frame(Sample(kButtonA));
  EXPECT_EQ(input->GetDevice(), nullptr);
  // "device" counts only for a local element.
  InputElement* remote = Make(Desc().Int("device", Mim::GamePadServer(0)));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->GetHandler(), nullptr);
}

// Entries that are not structs still take places in the maps, so the counts follow the array
// lengths, 2 and 1.
TEST_F(InputElementTest, MapEntriesThatAreNotStructsKeepTheirDefaults) {
  Desc description = Local();
  Qel::HBHandle<Qel::ArrayInterface> buttons = Script::g_Manager->NewArray(2);
  buttons->SetValueByIndex(0, Desc::Of(7));
  buttons->SetValueByIndex(1, Desc::Of(Entry({{"x", "down"}}, "held")));
  description.Value("button_command_map", Desc::Of(buttons));
  Qel::HBHandle<Qel::ArrayInterface> analogs = Script::g_Manager->NewArray(1);
  analogs->SetValueByIndex(0, Desc::Of(7));
  description.Value("analog_command_map", Desc::Of(analogs));
  InputElement* input = Make(description);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->GetButtonCommandCount(), 2);
  EXPECT_EQ(input->GetAnalogCommandCount(), 1);
  // The all-zero button entry sends message 0 every frame; the analog default holds at rest.
  EXPECT_EQ(Heard("held", {Sample(kButtonA), Sample(0)}), "10");
  // zeros snapshots the running count, so the next frame can be checked for two id-0 messages, one
  // from each default entry.
  const int zeros = recorder_->Count(0);
  Frame(Sample(0));
  EXPECT_EQ(recorder_->Count(0), zeros + 2);
}

TEST(AnalogAxisNames, MapToTheStickAxes) {
  // Each stick axis name maps through its CRC to a fixed id, while a button name such as "x" gives
  // 0.
  EXPECT_EQ(Obj::s_analog_crc_to_analog_id(Crc::GenerateCRCFromString("left_stick_x")), 25u);
  EXPECT_EQ(Obj::s_analog_crc_to_analog_id(Crc::GenerateCRCFromString("left_stick_y")), 26u);
  EXPECT_EQ(Obj::s_analog_crc_to_analog_id(Crc::GenerateCRCFromString("right_stick_x")), 27u);
  EXPECT_EQ(Obj::s_analog_crc_to_analog_id(Crc::GenerateCRCFromString("right_stick_y")), 28u);
  EXPECT_EQ(Obj::s_analog_crc_to_analog_id(Crc::GenerateCRCFromString("x")), 0u);
}

}  // namespace
}  // namespace ObjTest
