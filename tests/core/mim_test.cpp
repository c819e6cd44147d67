/*
 * Drives the input handler manager one frame at a time. Each frame feeds a pad sample to port 0,
 * runs the input manager's device task so the pad is read, then runs the handler task that calls
 * the listed handlers. Each Owner wraps a handler whose callback logs the owner's name, adding "
 * accept" when its pad shows the accept input, and then runs an optional action on that pad. The
 * log therefore shows which handlers ran, in what order, and what each one saw.
 */
#include "core/mim.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/wii_input.h"
#include "platform/pad.h"

namespace {

using Log = std::vector<std::string>;

// A handler owner that logs its name and what its pad showed, then does its action.
struct Owner {
  using Handler = Mim::Handler<Owner>;

  Owner(Log& log, std::string name, unsigned int priority, int server = Mim::GamePadServer(0))
      : log(log), name(std::move(name)), handler(priority, server, &s_handle_gamepad, *this) {}

  // GetData returns the Owner that was passed to the handler's constructor.
  static void s_handle_gamepad(Handler& handler) {
    Owner& owner = handler.GetData();
    Inp::GamePad* pad = handler.GetGamePad();
    owner.log.push_back(owner.name + (pad && pad->MakesTest(Inp::kInputAccept) ? " accept" : ""));
    if (owner.action) owner.action(*pad);
  }

  Log& log;
  std::string name;
  std::function<void(Inp::GamePad&)> action;
  Handler handler;
};

class MimTest : public testing::Test {
 protected:
  void SetUp() override {
    Plat::Test::ResetPads();
    ASSERT_NE(Inp::Manager::Setup(), nullptr);
    Inp::g_Manager->SetInputMap(nullptr);
    ASSERT_NE(Mim::Manager::Setup(), nullptr);
    // Port 0 gets a game pad device that is not suspended, with a core pad connected to it.
    Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, false);
    Plat::Test::ConnectPad(0, Plat::Pad::kDeviceCore);
  }
  void TearDown() override {
    Mim::Manager::Shutdown();
    Inp::Manager::Shutdown();
    Plat::Test::ResetPads();
  }

  // One frame of the two system tasks, with a sample holding the buttons.
  void frame(uint32_t buttons = 0) {
    Plat::Pad::Status sample;
    sample.hold = buttons;
    Plat::Test::FeedPadSample(0, sample);
    // Devices are read before handlers run, so the handlers see this frame's sample.
    Inp::g_Manager->GetProcessDevicesTask().vCall();
    Mim::g_Manager->GetProcessHandlersTask().vCall();
  }

  Log log;
};

TEST_F(MimTest, HigherHandlersRunFirstAndHideWhatTheyMask) {
  Owner later(log, "menu", 0x80000000);
  // Added second but with the higher priority, so it runs first.
  Owner first(log, "cursor", 0xBFFFFFFD);
  Mim::g_Manager->AddHandler(later.handler);
  Mim::g_Manager->AddHandler(first.handler);
  first.action = [](Inp::GamePad& pad) { pad.MaskInput(Inp::kInputMaskAll); };

  frame(Plat::Pad::kButtonA);
  EXPECT_EQ(log, (Log{"cursor accept", "menu"}));
  // Masking in the first handler hides accept from the second and leaves the pad's makes at 0.
  EXPECT_EQ(Inp::WiiManager::GetPad(0)->GetData().makes, 0u);
}

TEST_F(MimTest, AnInvalidPadRunsNoHandlers) {
  Owner owner(log, "menu", 1);
  Mim::g_Manager->AddHandler(owner.handler);
  Inp::WiiManager::GetPad(0)->Invalidate();
  frame();
  EXPECT_TRUE(log.empty());
  Inp::WiiManager::GetPad(0)->Validate();
  frame();
  EXPECT_EQ(log, (Log{"menu"}));
}

TEST_F(MimTest, TheServerOfAPadIsItsPortPlusTwo) {
  Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 1, false);
  // Servers 3 and 4 stand for ports 1 and 2. Only port 1 has a device, and server 6 is refused
  // outright, so that handler is never listed.
  Owner port1(log, "port 1", 1, 3);
  Owner port2(log, "port 2", 1, 4);
  Owner nowhere(log, "nowhere", 1, 6);
  Mim::g_Manager->AddHandler(port1.handler);
  Mim::g_Manager->AddHandler(port2.handler);
  Mim::g_Manager->AddHandler(nowhere.handler);
  ASSERT_NE(port1.handler.GetDevice(), nullptr);
  EXPECT_EQ(port1.handler.GetDevice()->GetPort(), 1);
  EXPECT_EQ(port2.handler.GetDevice(), nullptr);
  EXPECT_FALSE(nowhere.handler.InList());

  frame();
  // port 2 stays listed without a device and never runs.
  EXPECT_EQ(log, (Log{"port 1"}));
}

TEST_F(MimTest, NoMouseOrKeyboardIsMadeSoTheirHandlersNeverRun) {
  Mim::g_Manager->CreateDevice(Inp::kDeviceMouse, 0, false);
  Mim::g_Manager->CreateDevice(Inp::kDeviceKeyboard, 0, false);
  Owner mouse(log, "mouse", 1, Mim::kServerMouse);
  Owner keyboard(log, "keyboard", 1, Mim::kServerKeyboard);
  Mim::g_Manager->AddHandler(mouse.handler);
  Mim::g_Manager->AddHandler(keyboard.handler);
  EXPECT_EQ(mouse.handler.GetDevice(), nullptr);
  frame();
  EXPECT_TRUE(log.empty());
}

TEST_F(MimTest, AHandlerAddedByAHandlerRunsFromTheNextFrameAndRemovedOnesStop) {
  Owner added(log, "added", 5);
  Owner adder(log, "adder", 1);
  adder.action = [&](Inp::GamePad&) {
    // Added during the handler pass, it first runs on the next frame, ahead of adder because 5
    // outranks 1.
    if (!added.handler.InList()) Mim::g_Manager->AddHandler(added.handler);
  };
  Mim::g_Manager->AddHandler(adder.handler);
  frame();
  EXPECT_EQ(log, (Log{"adder"}));
  frame();
  EXPECT_EQ(log, (Log{"adder", "added", "adder"}));

  added.handler.Remove();
  adder.handler.Remove();
  frame();
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(MimTest, ASuspendedPadIsNotReadButItsHandlersStillRun) {
  // Recreates port 0's device as suspended: the A press is not read, so menu logs no accept.
  Mim::g_Manager->CreateDevice(Inp::kDeviceGamePad, 0, true);
  Owner owner(log, "menu", 1);
  Mim::g_Manager->AddHandler(owner.handler);
  frame(Plat::Pad::kButtonA);
  EXPECT_EQ(log, (Log{"menu"}));
}

TEST_F(MimTest, ShutdownDeletesTheServersDevicesBeforeTheInputManagerGoes) {
  ASSERT_NE(Inp::WiiManager::GetPad(0), nullptr);
  Mim::Manager::Shutdown();
  EXPECT_EQ(Mim::g_Manager, nullptr);
  EXPECT_EQ(Inp::WiiManager::GetPad(0), nullptr);  // deleted, and out of the pad table
  // Port 1's pad is still there.
  EXPECT_NE(Inp::WiiManager::GetPad(1), nullptr);
  Inp::g_Manager->GetProcessDevicesTask().vCall();  // the device list no longer holds it
}

}  // namespace
