/*
 * Tests the console layer. Printing runs through a replaceable vprintf-style hook, and the fixture
 * captures what reaches the report sink. Other tests cover buffer formatting, the integer-to-text
 * buffer, and message objects whose verbose level and prolix flag decide whether a message prints
 * and with which prefix. Warnings, the discarding sink, and the error paths that halt with status
 * 1 are covered too. The message settings are process-wide statics, so every fixture test starts
 * from the values TearDown restores.
 */
#include "motion/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace {

namespace cu = ZiDivu::consoleExceptionUtil;

// Captures the console's debug output and restores the message statics afterwards.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda appends every piece of reported text, so a test compares all its output in one
    // string.
    Plat::Test::SetReportSink([this](std::string_view text) { output_ += text; });
  }
  // The message settings outlive a test; resetting them here keeps one test's level or flags from
  // changing what the next one prints.
  void TearDown() override {
    Plat::Test::SetReportSink(nullptr);
    cu::verbose = 0;
    cu::showWarnings = true;
    cu::prolix = false;
    cu::fatalWarnings = false;
    cu::firstWarning = true;
  }

  std::string output_;
};

TEST_F(Console, PrintingGoesThroughTheHookToTheDebugOutput) {
  // ikPrintF returns whatever the installed hook returns, and the test expects 1 from the default
  // hook rather than a character count.
  EXPECT_EQ(ZiDivu::ikPrintF("%s=%d\n", "x", 7), 1);
  EXPECT_EQ(output_, "x=7\n");
}

TEST_F(Console, TheOutputHookCanBeReplaced) {
  static std::string seen;
  seen.clear();
  // ikVPrintF is a global function pointer. It is put back before the remaining checks so later
  // tests print through the default hook again.
  const ZiDivu::vPrintFunction saved = ZiDivu::ikVPrintF;
  // A captureless lambda converts to the function pointer type, which is why it writes into the
  // static string rather than a local.
  ZiDivu::ikVPrintF = [](const char* format, va_list args) {
    char text[64];
    std::vsnprintf(text, sizeof text, format, args);
    seen += text;
    return 5;
  };
  // The 5 comes straight from the replacement hook, showing that ikPrintF passes its hook's result
  // through.
  EXPECT_EQ(ZiDivu::ikPrintF("%c%c", 'o', 'k'), 5);
  ZiDivu::ikVPrintF = saved;
  EXPECT_EQ(seen, "ok");
  // With the hook replaced, nothing reaches the report sink.
  EXPECT_TRUE(output_.empty());
}

TEST_F(Console, FormattingIntoBuffersAndNumbers) {
  char buffer[6];
  // Like snprintf, it returns the full length 7 of "1234567" while the 6-byte buffer keeps 5
  // characters and the terminator.
  EXPECT_EQ(ZiDivu::ikSPrintF(buffer, sizeof buffer, "%d", 1234567), 7);
  EXPECT_STREQ(buffer, "12345");
  const char* text = ZiDivu::itoa(-42);
  EXPECT_STREQ(text, "-42");
  // Both calls return the same pointer, so a caller must copy the text before calling itoa again.
  EXPECT_EQ(ZiDivu::itoa(9), text) << "one static buffer, overwritten";
  EXPECT_STREQ(text, "9");
}

TEST_F(Console, MessageLevelDecidesWhatPrintsAndWithWhichPrefix) {
  struct Case {
    int32_t level;
    bool prolix;
    const char* expected;
  };
  // Traced cases: level 0 prints nothing, and level 1 prints nothing even with prolix. Level 2
  // prints the bare text with a newline, and prolix adds the "ZiDivu: " prefix. Level -1 prints
  // with the prefix even without prolix.
  for (const Case& c : {Case{0, false, ""}, Case{1, true, ""}, Case{2, false, "note 3\n"},
                        Case{2, true, "ZiDivu: note 3\n"}, Case{-1, false, "ZiDivu: note 3\n"}}) {
    output_.clear();
    cu::setVerbose(c.level);
    cu::prolix = c.prolix;
    {
      // Neither the error nor the warning flag is set, so this is a plain message. Its file and
      // line are recorded into verboseFile and verboseLine, checked after the loop.
      cu::consoleMsgClass message(false, false, "here", 12);
      message("note %d", 3);
    }
    EXPECT_EQ(output_, c.expected) << "level " << c.level << " prolix " << c.prolix;
    // Printing a plain message leaves the level as setVerbose left it.
    EXPECT_EQ(cu::getVerbose(), c.level);
  }
  EXPECT_STREQ(cu::verboseFile, "here");
  EXPECT_EQ(cu::verboseLine, 12);
}

TEST_F(Console, AnEmptyMessageGetsNoNewline) {
  cu::setVerbose(2);
  // An empty format held in a variable: a literal one would be refused by the compiler.
  const char* empty = "";
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
  { cu::consoleMsgClass message(false, false, "here", 1); message(empty); }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  // An empty format prints nothing at all, not even the newline.
  EXPECT_EQ(output_, "");
  { cu::consoleMsgClass message(false, false, "here", 1); message("%s", ""); }
  // The check is on the format, not on the result, so "%s" with an empty argument still ends in a
  // newline.
  EXPECT_EQ(output_, "\n") << "only an empty format goes without the newline";
}

TEST_F(Console, ShownWarningPrintsWithPrefixAndClearsTheFirstWarningFlag) {
  {
    // While the warning object exists the level reads -1, the level that prints with the prefix;
    // it reads 0 again once the warning is gone.
    cu::consoleMsgClass warning(false, true, "here", 1);
    EXPECT_EQ(cu::getVerbose(), -1);
    warning("careful");
  }
  EXPECT_EQ(output_, "ZiDivu: careful\n");
  EXPECT_FALSE(cu::firstWarning);
  EXPECT_EQ(cu::getVerbose(), 0);
}

TEST_F(Console, HiddenWarningPrintsNothing) {
  cu::showWarnings = false;
  cu::setVerbose(3);
  { cu::consoleMsgClass warning(false, true, "here", 1); warning("careful"); }
  EXPECT_EQ(output_, "");
  // A hidden warning neither clears firstWarning nor touches the level.
  EXPECT_TRUE(cu::firstWarning);
  EXPECT_EQ(cu::getVerbose(), 3);
}

TEST_F(Console, TheWarningSinkDiscardsEverything) {
  cu::setVerbose(2);
  // ignoref discards its text even at a level that would print.
  cu::ignoref("Skipping %s", "it");
  EXPECT_EQ(output_, "");
}

TEST(ConsoleDeath, FatalErrorPrintsPrefixedMessageThenHaltsWithStatusOne) {
  // The pattern escapes the dot so it matches a literal "Machine halt." after the prefixed
  // message.
  EXPECT_EXIT(ZiDivu::raiseError("dozuZori", 93, "Internal error: %s", "Heap already set"),
              ::testing::ExitedWithCode(1),
              "ZiDivu: Internal error: Heap already set\nMachine halt\\.\n");
}

// These helpers run inside the death test's child process, so the settings they change never reach
// the parent.
void report_error_at_level_zero() {
  cu::setVerbose(0);
  // The first flag marks an error, which prints and halts even at level 0.
  cu::consoleMsgClass error(true, false, "here", 1);
  error("broken");
}

void report_fatal_warning() {
  // With fatalWarnings set, a warning prints like any shown warning and then halts.
  cu::fatalWarnings = true;
  cu::consoleMsgClass warning(false, true, "here", 1);
  warning("now fatal");
}

TEST(ConsoleDeath, ErrorPrintsEvenAtLevelZero) {
  EXPECT_EXIT(report_error_at_level_zero(), ::testing::ExitedWithCode(1),
              "ZiDivu: broken\nMachine halt\\.\n");
}

TEST(ConsoleDeath, FatalWarningsHalt) {
  EXPECT_EXIT(report_fatal_warning(), ::testing::ExitedWithCode(1),
              "ZiDivu: now fatal\nMachine halt\\.\n");
}

}  // namespace
