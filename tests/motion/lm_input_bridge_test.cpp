/*
 * Checks that, with the bridge registered, the input manager's set-up opens the library and its
 * shut-down closes it. A classifier unserialized in between works and is dropped along with the
 * library state.
 */
#include "motion/lm_input_bridge.h"

#include <gtest/gtest.h>

#include "core/input.h"
#include "motion/dozu_zori.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "tests/motion/classifier_file.h"

namespace {

// The input layer opens the library at its set-up, over its own memory, and closes it at
// its shut-down.
TEST(InputBridge, TheInputManagerOpensAndClosesTheLibrary) {
  // Silences platform reports and clears the pads so set-up starts from a known state.
  Plat::Test::SetReportSink([](std::string_view) {});
  Plat::Test::ResetPads();
  // Registered before Setup, which is where the library is opened.
  Inp::SetMotionLibrary(&lm::inputBridge::Instance());
  ASSERT_NE(Inp::Manager::Setup(), nullptr);
  ASSERT_NE(lm::globalState, nullptr);

  MotionTest::MotionStream s = MotionTest::FileStart();
  MotionTest::ByValueClassifier(s, {"flip"}, {{MotionTest::XSamples({0, 1}), 0.5f, 0}});
  const MotionTest::ByteList file = MotionTest::FileBytes(s);
  lm::motionClassifier* c = lmUnserializeClassifier(file.data(), static_cast<int32_t>(file.size()));
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(lmGetMotionClassName(c, 0), "flip");

  Inp::Manager::Shutdown();
  EXPECT_EQ(lm::globalState, nullptr) << "closed, the classifier with it";
  ASSERT_NE(Inp::Manager::Setup(), nullptr);
  EXPECT_NE(lm::globalState, nullptr) << "opened again";
  Inp::Manager::Shutdown();
  Inp::SetMotionLibrary(nullptr);
  Plat::Test::SetReportSink(nullptr);
}

}  // namespace
