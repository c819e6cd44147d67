/*
 * Checks the base machine interface: its version, and the base memory manager it places over the
 * host memory. It also covers how errors, warnings and exceptions are formatted, printed and
 * passed to handlers, the memory-tracking option, and opening files through an installed file
 * system. TestMachine is the smallest concrete machine. The fixture points s_reports at its own
 * vector for the length of each test, so the free record handler can collect every exception
 * raised. Printed output goes to VmCapturedOutput, so the tests compare the printed lines exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/vm/qel_base_interface.h"
#include "tests/support/vm_file_system.h"
#include "tests/support/vm_memory.h"
#include "tests/support/vm_output.h"

namespace {

using Qel::Exception;

// The data block comes first, so it is constructed before the base fills it.
struct DataBlock {
  Qel::BaseData data;
};

class TestMachine : private DataBlock, public Qel::BaseInterface {
 public:
  // The two trailing values are passed straight to the base and read back as FirstValue and
  // SecondValue.
  explicit TestMachine(VUR::Memory* memory) : Qel::BaseInterface(&data, memory, 1800, 0) {}

  void Delete() override {}
  // Init only marks the data as initialised, which is all these tests need from it.
  xbool Init() override {
    data.initialised = true;
    return true;
  }
  Qel::BaseData& Data() { return data; }
};

// A copy of one exception's fields; the strings are copied into std::string so the checks do not
// hold the exception's pointers.
struct Reported {
  int event;
  int line;
  int column;
  std::string file;
  std::string message;
  void* user_data;
  const Qel::BaseInterface* machine;
};

// Set only between SetUp and TearDown, so record may only run inside a test body.
std::vector<Reported>* s_reports = nullptr;

void record(Qel::Handle<Qel::BaseInterface> machine, Exception* exception) {
  // A null filename or message is stored as an empty string, which lets the tests compare against
  // "".
  s_reports->push_back({exception->Type(), exception->Line(), exception->Column(),
                        exception->Filename() ? exception->Filename() : "",
                        exception->Message() ? exception->Message() : "", exception->UserData(),
                        machine.Get()});
}

class BaseInterface : public ::testing::Test {
 protected:
  void SetUp() override { s_reports = &reports_; }
  void TearDown() override { s_reports = nullptr; }

  Support::VmMallocMemory memory_;
  Support::VmCapturedOutput output_;
  std::vector<Reported> reports_;
};

TEST_F(BaseInterface, StartsWithTheVersionAndOneHeapOverTheHostMemory) {
  TestMachine machine(&memory_);
  EXPECT_EQ(machine.Version().major, 0);
  EXPECT_EQ(machine.Version().minor, 6);
  EXPECT_EQ(machine.Version().update, 0);
  EXPECT_NE(std::strstr(machine.VersionBanner(), "0.6.0"), nullptr);
  EXPECT_NE(machine.BuildBanner(), nullptr);
  EXPECT_EQ(machine.FirstValue(), 1800u);
  EXPECT_EQ(machine.SecondValue(), 0u);
  EXPECT_EQ(machine.Data().memory, &memory_);

  VUR::MemManager& base = machine.BaseMemory();
  ASSERT_NE(base.FirstHeap(), nullptr);
  // The first heap passes requests through to the host memory, so a block from the base memory is
  // owned by memory_.
  EXPECT_TRUE(base.FirstHeap()->IsPassThrough());
  void* block = base.Allocate(100, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(memory_.Owns(VUR::TagOf(block)));
  EXPECT_EQ(base.MemSize(block), 112u);
  base.Free(block);
  // Once the block is freed, only the heap object itself is left in the host memory.
  EXPECT_EQ(memory_.BlocksInUse(), 1u);  // the heap object
}

TEST_F(BaseInterface, DestructionGivesTheHostMemoryBack) {
  { TestMachine machine(&memory_); }
  // Leaving the scope destroys the machine, which must free every host block, the heap object
  // included.
  EXPECT_EQ(memory_.BlocksInUse(), 0u);
}

TEST_F(BaseInterface, HostMemoryFailuresAreErrorsWithoutRetry) {
  TestMachine machine(&memory_);
  machine.SetExceptionHandler(&record);
  // Allowing only 50 more bytes makes the 100-byte request fail at the host.
  memory_.SetLimit(memory_.BytesInUse() + 50);
  const size_t requests = memory_.Requests().size();
  EXPECT_EQ(machine.BaseMemory().Allocate(100, 0), nullptr);
  // Exactly one more host request shows the failure is not retried. It is printed once and
  // reported once as an Error for this machine.
  EXPECT_EQ(memory_.Requests().size(), requests + 1);
  EXPECT_EQ(output_.Joined(), " : Error : Failed to allocate 100 bytes\n");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].event, Exception::Error);
  EXPECT_EQ(reports_[0].machine, &machine);
}

TEST_F(BaseInterface, ErrorsWithoutAFileStartWithTheSeparator) {
  TestMachine machine(&memory_);
  int marker = 0;
  machine.SetExceptionHandler(&record);
  machine.Data().exception_user_data = &marker;
  // ReportError formats like printf and raises an Error with no file and no position. That is why
  // line and column are -1 and the printed text begins with the bare separator.
  machine.ReportError("Unable to find '%s'", "thing");
  EXPECT_EQ(output_.Joined(), " : Error : Unable to find 'thing'\n");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].event, Exception::Error);
  EXPECT_EQ(reports_[0].line, -1);
  EXPECT_EQ(reports_[0].column, -1);
  EXPECT_EQ(reports_[0].file, "");
  EXPECT_EQ(reports_[0].message, "Unable to find 'thing'");
  EXPECT_EQ(reports_[0].user_data, &marker);
}

TEST_F(BaseInterface, WarningsReachTheHooksWithoutAHandler) {
  TestMachine machine(&memory_);
  // No handler was set, so the warning is only printed and record sees nothing.
  machine.ReportWarning("careful %d", 3);
  EXPECT_EQ(output_.Joined(), " : Warning : careful 3\n");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(BaseInterface, FullMessagesNameTheFileAndPosition) {
  TestMachine machine(&memory_);
  struct Case {
    const char* file;
    int line, column;
    Exception::Event event;
    const char* message;
    const char* printed;
  };
  // The position appears only when there is both a file and a line: a line of -1 drops it, and
  // without a file the text starts at the separator whatever the line. An event outside the named
  // ones prints as Unknown exception, and a null message prints as empty text.
  const Case cases[] = {
      {"game.q", 12, 7, Exception::ScriptException, "bad call", "game.q(12,7) : Exception : bad call\n"},
      {"game.q", -1, 4, Exception::Error, "no line", "game.q : Error : no line\n"},
      {nullptr, 3, 4, Exception::Warning, "no file", " : Warning : no file\n"},
      {nullptr, -1, -1, static_cast<Exception::Event>(7), "odd", " : Unknown exception : odd\n"},
      {nullptr, -1, -1, Exception::Error, nullptr, " : Error : \n"},
  };
  for (const Case& c : cases) {
    output_.Clear();
    machine.HandleException(c.message, c.event, c.line, c.column, c.file, nullptr, nullptr);
    EXPECT_EQ(output_.Joined(), c.printed);
  }
}

TEST_F(BaseInterface, AGivenHandlerTakesThePlaceOfTheStoredOne) {
  TestMachine machine(&memory_);
  static int s_own_calls;
  s_own_calls = 0;
  machine.SetExceptionHandler(&record);
  int thread_data = 0;
  // A handler passed to HandleException is used instead of the stored record, and the Response it
  // sets becomes the return value. The message is printed either way.
  const Exception::Action response = machine.HandleException(
      "boom", Exception::ScriptException, 2, 3, "f.q",
      [](Qel::Handle<Qel::BaseInterface>, Exception* exception) {
        ++s_own_calls;
        exception->Response(Exception::Continue);
      },
      &thread_data);
  EXPECT_EQ(s_own_calls, 1);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(response, Exception::Continue);
  EXPECT_EQ(output_.Joined(), "f.q(2,3) : Exception : boom\n");
}

TEST_F(BaseInterface, LongMessagesAreCutWithoutOverrunning) {
  TestMachine machine(&memory_);
  machine.SetExceptionHandler(&record);
  const std::string text(5000, 'x');
  machine.ReportError("%s", text.c_str());
  ASSERT_EQ(reports_.size(), 1u);
  // The message is cut to 2048 characters, and the printed line is also 2048 characters with the
  // separator included: the 11-character prefix leaves room for 2037 x's and none for the newline.
  EXPECT_EQ(reports_[0].message.size(), 2048u);
  ASSERT_EQ(output_.Texts().size(), 1u);
  const std::string& printed = output_.Texts()[0];
  EXPECT_EQ(printed.size(), 2048u);  // no room is left for the newline
  EXPECT_EQ(printed.substr(0, 11), " : Error : ");
  EXPECT_EQ(printed.substr(11), std::string(2048 - 11, 'x'));
}

TEST_F(BaseInterface, TrackingCanOnlyBeChosenBeforeInit) {
  TestMachine machine(&memory_);
  machine.TrackMemory(true);
  EXPECT_TRUE(machine.IsTrackingMemory());
  machine.Init();
  // After Init the request to stop tracking is ignored, and a warning is printed instead.
  machine.TrackMemory(false);
  EXPECT_TRUE(machine.IsTrackingMemory());
  EXPECT_EQ(output_.Joined(),
            " : Warning : Cannot change memory tracking option after Init() has been called\n\n");
}

TEST_F(BaseInterface, OpenGoesThroughTheInstalledFileSystem) {
  Support::VmMemoryFileSystem files;
  files.AddFile("scripts/thread.o", {9, 8, 7});
  {
    TestMachine machine(&memory_);
    machine.SetExceptionHandler(&record);
    // Without a file system, Open fails and reports an Error naming the file.
    EXPECT_FALSE(machine.Open("scripts/thread.o", 0));
    EXPECT_EQ(output_.Joined(),
              " : Error : No file system installed - cannot open file 'scripts/thread.o'\n");
    EXPECT_EQ(reports_.size(), 1u);

    VUR::Handle<VUR::FileSystemInterface> handle(&files);
    machine.SetFileSystem(handle);
    // The machine takes its own reference, so the count is the local handle's plus the machine's.
    EXPECT_EQ(files.RefCount(), 2);
    machine.SetFileSystem(handle);  // already held: no count changes
    EXPECT_EQ(files.RefCount(), 2);

    VUR::Handle<VUR::FileInterface> file = machine.Open("scripts/thread.o", 0);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 3);
    // A file missing from an installed file system only gives an empty handle, and the report
    // count stays at the earlier one.
    EXPECT_FALSE(machine.Open("scripts/none.o", 0));
    EXPECT_EQ(reports_.size(), 1u);  // a missing file is no error of the base
  }
  // Leaving the scope drops the file, the local handle and the machine. Every reference is
  // released, the file system is deleted once and no file is left open.
  EXPECT_EQ(files.RefCount(), 0);
  EXPECT_EQ(files.Deletes(), 1);
  EXPECT_EQ(files.OpenFiles(), 0);
}

TEST_F(BaseInterface, ReplacingTheFileSystemReleasesTheOldOne) {
  Support::VmMemoryFileSystem first, second;
  TestMachine machine(&memory_);
  VUR::Handle<VUR::FileSystemInterface> a(&first), b(&second);
  machine.SetFileSystem(a);
  // After the local handle is released, the machine holds the only reference to first.
  a.Release();
  EXPECT_EQ(first.RefCount(), 1);
  // Installing second releases first, which deletes it, and takes a reference to second alongside
  // the one b holds.
  machine.SetFileSystem(b);
  EXPECT_EQ(first.RefCount(), 0);
  EXPECT_EQ(first.Deletes(), 1);
  EXPECT_EQ(second.RefCount(), 2);
}

}  // namespace
