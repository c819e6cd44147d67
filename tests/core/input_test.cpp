/*
 * Checks analog dead-zone scaling, how pad data is masked and cleared, the button and input name
 * tables, and scan-code conversion. It then drives a GamePad through TestPad, which stubs reading
 * and counts motor calls, with rumble timed by a frame-time source the fixture injects. Last, the
 * input Manager is checked with a motion library that counts its open and close calls.
 */
#include "core/input.h"

#include <gtest/gtest.h>

#include "core/crc.h"
#include "core/wii_input.h"
#include "platform/pad.h"

namespace {

TEST(AnalogData, DeadZonesRescaleTheRestOfTheRange) {
  struct Case {
    int32_t value;
    int deadzone;
    int expected;
  };
  // Outside the zone the rest is stretched to full range: 640 with zone 256 gives (640 - 256) *
  // 1024 / 768 = 512, and 1024 stays 1024.
  const Case cases[] = {
      {640, 256, 512}, {-256, 256, 0}, {-640, 256, -512}, {1024, 256, 1024},
      {-716, 0, -716}, {300, 1024, 0},  // a dead zone of the whole range leaves nothing
  };
  for (const Case& c : cases) {
    const Inp::AnalogData axis{1, c.value};
    EXPECT_EQ(axis.GetValue(c.deadzone), c.expected) << c.value << " in " << c.deadzone;
  }
  // GetAmount takes the zone as a fraction of 1024: -768 at 0.5 gives -(768 - 512) / 512 = -0.5.
  EXPECT_EQ((Inp::AnalogData{1, 512}).GetAmount(0.5f), 0.0f);
  EXPECT_EQ((Inp::AnalogData{1, 1024}).GetAmount(0.5f), 1.0f);
  EXPECT_EQ((Inp::AnalogData{1, -768}).GetAmount(0.5f), -0.5f);
  EXPECT_EQ((Inp::AnalogData{1, -256}).GetAmount(0.0f), -0.25f);
}

TEST(PadData, MaskClearsItsButtonBitsAndEmptiesItsAxes) {
  Inp::PadData pad;
  pad.makes = pad.breaks = pad.buttons = pad.typomatic_makes = 0x01FFFFFF;
  pad.previous_buttons = 0x01FFFFFF;
  for (Inp::AnalogData& axis : pad.analog) axis = {1, 100};

  // The kInputMaskAll entry of the map is the bit mask 0x1E00FFFF. Masking clears those bits in
  // each button set but leaves previous_buttons alone.
  pad.MaskInput(Inp::s_input_map[Inp::kInputMaskAll]);
  const uint32_t kept = 0x01FF0000;  // "system" and the stick directions 17 to 24
  EXPECT_EQ(pad.makes, kept);
  EXPECT_EQ(pad.breaks, kept);
  EXPECT_EQ(pad.buttons, kept);
  EXPECT_EQ(pad.typomatic_makes, kept);
  EXPECT_EQ(pad.previous_buttons, 0x01FFFFFFu);
  // Every axis from the left stick X to the right stick Y is emptied, while the system axis keeps
  // its value.
  for (int bit = Inp::kPadLeftStickX; bit <= Inp::kPadRightStickY; ++bit) {
    EXPECT_EQ(pad.analog[bit].present, 0);
    EXPECT_EQ(pad.analog[bit].value, 0);
  }
  EXPECT_EQ(pad.analog[Inp::kPadSystem].value, 100);

  pad.buttons = 0x01FFFFFF;
  pad.MaskInput(Inp::s_input_map[Inp::kInputMaskDirections]);
  // The directions mask 0x1E00F000 clears only bits 12 to 15 of what was left.
  EXPECT_EQ(pad.buttons, 0x01FF0FFFu);
}

TEST(PadData, ClearKeepsTheTypeAndTheRumble) {
  Inp::PadData pad;
  EXPECT_EQ(pad.type, Inp::kDeviceGamePad);
  // An elapsed time of -1 means no timed rumble is running.
  EXPECT_EQ(pad.rumble_elapsed, -1.0f);
  pad.makes = 5;
  pad.events[29] = {1, 2, 3};
  pad.event_index = 7;
  pad.repeat_deadlines[24] = 9;
  pad.rumble_duration = 2.0f;
  pad.Clear();
  EXPECT_EQ(pad.makes, 0u);
  EXPECT_EQ(pad.events[29].breaks, 0u);
  EXPECT_EQ(pad.event_index, 0);
  EXPECT_EQ(pad.repeat_deadlines[24], 0u);
  // Clear zeroes the buttons, events, event index and repeat deadlines but keeps the rumble
  // duration.
  EXPECT_EQ(pad.rumble_duration, 2.0f);
}

TEST(InputMaps, NamesAndTheDefaultMap) {
  EXPECT_EQ(Inp::BUTTON_MAP[0], Crc::GenerateCRCFromString("triangle"));
  EXPECT_EQ(Inp::BUTTON_MAP[2], Crc::GenerateCRCFromString("x"));
  EXPECT_EQ(Inp::BUTTON_MAP[17], Crc::GenerateCRCFromString("left_stick_left"));
  EXPECT_EQ(Inp::BUTTON_MAP[28], Crc::GenerateCRCFromString("right_stick_y"));
  EXPECT_EQ(Inp::INPUT_MAP[0], Crc::GenerateCRCFromString("accept"));
  EXPECT_EQ(Inp::INPUT_MAP[3], Crc::GenerateCRCFromString("triangle"));
  EXPECT_EQ(Inp::INPUT_MAP[4], Inp::BUTTON_MAP[4]);

  const int* map = Inp::s_input_map;
  EXPECT_EQ(map[Inp::kInputAccept], Inp::kPadX);
  EXPECT_EQ(map[Inp::kInputCancel], Inp::kPadCircle);
  EXPECT_EQ(map[Inp::kInputSquare], Inp::kPadSquare);
  EXPECT_EQ(map[Inp::kInputTriangle], Inp::kPadTriangle);
  // From index 4 up, every logical input maps to the pad bit of the same number.
  for (int i = 4; i < Inp::kPadBitCount; ++i) EXPECT_EQ(map[i], i);
  EXPECT_EQ(map[29], 0x1E00FFFF);
  EXPECT_EQ(map[30], 0x1E00F000);
}

TEST(ScanCodes, PlainCapitalAndShiftedCharacters) {
  // Bit 28 capitalises letters only, while bit 29 also gives the shifted digit or symbol. Codes
  // with no entry come back as '?'.
  constexpr int kCapital = 1 << 28;
  constexpr int kShift = 1 << 29;
  struct Case {
    int code;
    int expected;
  };
  const Case cases[] = {
      {0x1E, 'a'},
      {0x1E | kCapital, 'A'},
      {0x1E | kShift, 'A'},
      {0x02, '1'},
      {0x02 | kCapital, '1'},
      {0x02 | kShift, '!'},
      {0x28 | kShift, '"'},
      {0x29 | kShift, '~'},
      {0x39, ' '},
      {0x01, '?'},
      {0x00, '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Inp::Manager::GetAsciiCodeFromScanCode(c.code), c.expected) << std::hex << c.code;
  }
}

// A game pad under test: one whose rumble can be allowed or not, counting its motor calls.
class TestPad : public Inp::GamePad {
 public:
  void Acquire() override {}
  void Unacquire() override {}
  bool IsRumbleEnabled() const override { return rumble_enabled; }

  void SetMap(const int* map) { input_map_ = map; }
  // Exposes the protected per-frame update, which is where a timed rumble is checked.
  void Tick() { update(); }
  const Inp::PadData& Working() const { return working_; }

  bool rumble_enabled = true;
  int starts = 0;
  int stops = 0;

 protected:
  void read_data() override {}
  void rumble_start(float) override { ++starts; }
  void rumble_stop() override { ++stops; }
};

// Accept goes through the map to the X bit. The mask entries and index 31 test false even with
// every button bit set.
TEST(GamePad, LogicalInputsGoThroughTheMapAndMaskEntriesTestNothing) {
  TestPad pad;
  pad.SetMap(Inp::s_input_map);
  Inp::PadData& data = pad.GetData();
  data.makes = 1u << Inp::kPadX;
  data.buttons = 0xFFFFFFFF;
  data.analog[Inp::kPadLeftStickY] = {1, -300};

  EXPECT_TRUE(pad.MakesTest(Inp::kInputAccept));
  EXPECT_FALSE(pad.MakesTest(Inp::kInputCancel));
  EXPECT_FALSE(pad.ButtonsTest(Inp::kInputMaskAll));
  EXPECT_FALSE(pad.ButtonsTest(Inp::kInputMaskDirections));
  EXPECT_FALSE(pad.ButtonsTest(31));
  EXPECT_EQ(pad.GetAnalog(Inp::kPadLeftStickY)->value, -300);

  pad.MaskInput(Inp::kInputMaskAll);
  EXPECT_FALSE(pad.ButtonsTest(Inp::kInputAccept));
  // After masking, the system bit still tests true while the left stick axis is emptied.
  EXPECT_TRUE(pad.ButtonsTest(Inp::kPadSystem));
  EXPECT_EQ(pad.GetAnalog(Inp::kPadLeftStickY)->present, 0);
}

TEST(GamePad, ADeviceWithoutAMapHasNoButtonsOrAxes) {
  TestPad pad;
  Inp::PadData& data = pad.GetData();
  data.makes = data.buttons = 0xFFFFFFFF;
  data.analog[Inp::kPadLeftStickX] = {1, 700};

  EXPECT_FALSE(pad.MakesTest(Inp::kInputAccept));
  EXPECT_FALSE(pad.ButtonsTest(Inp::kPadLeftStickX));
  // Without a map every test is false, yet GetAnalog still returns an axis that reads as absent
  // with value 0.
  ASSERT_NE(pad.GetAnalog(Inp::kPadLeftStickX), nullptr);
  EXPECT_EQ(pad.GetAnalog(Inp::kPadLeftStickX)->present, 0);
  EXPECT_EQ(pad.GetAnalog(Inp::kPadLeftStickX)->GetValue(0), 0);
  pad.MaskInput(Inp::kInputMaskAll);  // does nothing
  EXPECT_EQ(data.buttons, 0xFFFFFFFFu);
}

float s_frame_seconds = 0.0f;
float frame_seconds() { return s_frame_seconds; }

class GamePadRumble : public testing::Test {
 protected:
  void SetUp() override {
    // Each update counts 0.25 s through the injected source.
    s_frame_seconds = 0.25f;
    Inp::Manager::SetFrameTimeSource(&frame_seconds);
  }
  void TearDown() override { Inp::Manager::SetFrameTimeSource(nullptr); }

  TestPad pad;
};

TEST_F(GamePadRumble, ATimedRumbleStopsInTheFirstUpdateThatReachesItsDuration) {
  ASSERT_TRUE(pad.Rumble(1.0f, 0.5f));
  EXPECT_EQ(pad.starts, 1);
  EXPECT_EQ(pad.Working().rumble_elapsed, 0.0f);
  // With a duration of 0.5, the first Tick reaches 0.25 with no stop and the second reaches 0.5
  // and stops. Later ticks do not stop it again.
  pad.Tick();
  EXPECT_EQ(pad.stops, 0);
  pad.Tick();
  EXPECT_EQ(pad.stops, 1);
  EXPECT_EQ(pad.Working().rumble_elapsed, -1.0f);
  pad.Tick();
  EXPECT_EQ(pad.stops, 1);
}

TEST_F(GamePadRumble, ARumbleOfNoDurationRunsUntilStoppedAndAPadThatCannotRumbleRefuses) {
  // A duration of 0 has no end, so ten ticks leave the motor running until StopRumble.
  ASSERT_TRUE(pad.Rumble(1.0f, 0.0f));
  for (int i = 0; i < 10; ++i) pad.Tick();
  EXPECT_EQ(pad.stops, 0);
  pad.StopRumble();
  EXPECT_EQ(pad.stops, 1);

  pad.rumble_enabled = false;
  // A pad that cannot rumble refuses without starting the motor or its timer.
  EXPECT_FALSE(pad.Rumble(1.0f, 1.0f));
  EXPECT_EQ(pad.starts, 1);
  EXPECT_EQ(pad.Working().rumble_elapsed, -1.0f);
}

// The motion-recognition library, counting what the input layer asks of it.
class CountingMotionLibrary : public Inp::MotionLibrary {
 public:
  int OpenMemoryCallback(AllocateFunction allocate_function,
                         ReleaseFunction release_function) override {
    // Keeps the allocate and release functions so the test can call them.
    ++opens;
    allocate = allocate_function;
    release = release_function;
    return 0;
  }
  void Close() override { ++closes; }

  int opens = 0;
  int closes = 0;
  AllocateFunction allocate = nullptr;
  ReleaseFunction release = nullptr;
};

class InputManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetPads();
    Inp::SetMotionLibrary(&library);
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
  }
  void TearDown() override {
    Inp::Manager::Shutdown();
    Inp::SetMotionLibrary(nullptr);
    EXPECT_EQ(Inp::g_Manager, nullptr);
  }

  CountingMotionLibrary library;
};

TEST_F(InputManagerTest, TheMotionLibraryIsOpenedOnceWithMemoryAndClosedAtShutdown) {
  // A second Setup returns the same manager without opening the library again.
  EXPECT_EQ(Inp::Manager::Setup(), Inp::g_Manager);
  EXPECT_EQ(library.opens, 1);
  ASSERT_NE(library.allocate, nullptr);
  void* block = library.allocate(64);
  ASSERT_NE(block, nullptr);
  library.release(block);
  // Release accepts null.
  library.release(nullptr);

  Inp::Manager::Shutdown();
  EXPECT_EQ(library.closes, 1);
  // A manager is recreated so that TearDown has one to shut down.
  ASSERT_NE(Inp::Manager::Setup(), nullptr);
}

TEST_F(InputManagerTest, OnlyGamePadsAreMadeAndTheyKeepTheMapOfTheirCreation) {
  Inp::Manager& manager = *Inp::g_Manager;
  EXPECT_EQ(manager.CreateDevice(Inp::kDeviceMouse, 0), nullptr);
  EXPECT_EQ(manager.CreateDevice(Inp::kDeviceKeyboard, 0), nullptr);
  EXPECT_EQ(manager.CreateDevice(static_cast<Inp::DeviceType>(7), 0), nullptr);
  // Only game pads are made, and port 4 is out of range.
  EXPECT_EQ(manager.CreateDevice(Inp::kDeviceGamePad, 4), nullptr);

  Inp::BaseDevice* early = manager.CreateDevice(Inp::kDeviceGamePad, 1);
  ASSERT_NE(early, nullptr);
  // A pad made before SetInputMap keeps the null map it was made with. SetInputMap(nullptr) then
  // gives the default map to pads made afterwards.
  EXPECT_EQ(early->GetInputMap(), nullptr);
  manager.SetInputMap(nullptr);
  EXPECT_EQ(manager.GetInputMap(), Inp::s_input_map);
  Inp::BaseDevice* pad = manager.CreateDevice(Inp::kDeviceGamePad, 0);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->GetInputMap(), Inp::s_input_map);
  EXPECT_EQ(pad->GetPort(), 0);
  EXPECT_TRUE(pad->IsValid());
  // GetPad returns each pad by its port.
  EXPECT_EQ(pad, Inp::WiiManager::GetPad(0));
  EXPECT_EQ(early, Inp::WiiManager::GetPad(1));
}

}  // namespace
