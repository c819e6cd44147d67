// The "sys" natives as scripts call them: archive loads waited for or polled as jobs, jobs
// that only live ones are taken for, and the regions, heaps and allocators scripts carve.

#include "script/host/sys_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/crc.h"
#include "core/mem_heap.h"
#include "core/mem_manager.h"
#include "core/mem_region.h"
#include "core/system_time.h"
#include "core/wad_manager.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "script/host/host_objects.h"
#include "script/vm/qelvm_struct.h"
#include "tests/support/native_call.h"
#include "tests/support/script_host.h"
#include "tests/support/wad_writer.h"

namespace {

using Support::NativeCall;

// Nil checks the variant's type, since several natives return nil to mean that nothing was done.
bool IsNil(const Qel::Variant& value) { return value.Type() == Qel::VarType::Nil; }

class SysModule : public Support::ScriptHostTest {
 protected:
  void SetUp() override {
    Support::ScriptHostTest::SetUp();
    // Two archives, each holding one small text file. "attic" has no archive on the disc, which
    // makes it the name used for failing loads.
    WriteScripts({{"scripts/thread.o", Support::kCountingThreadModule}});
    WriteArchive("wad/pantry.wad", "flour.txt", "flour");
    WriteArchive("wad/cellar.wad", "wine.txt", "wine");
    ASSERT_TRUE(Boot());
    // The "sys" natives are registered on the machine before NativeCall is built over it.
    ASSERT_TRUE(Machine().RegisterModule(&Script::SYS_Module));
    call_ = std::make_unique<NativeCall>(Machine());
  }
  void TearDown() override {
    // The drive hold is released first, so no test leaves the worker waiting on a held drive
    // during the base teardown.
    Plat::Test::HoldDrive(false);
    call_.reset();
    Support::ScriptHostTest::TearDown();
  }

  void WriteArchive(const char* path, const char* file, const char* text) {
    const std::string bytes(text);
    disc_.Write(path, Support::WadArchive({{file, {bytes.begin(), bytes.end()}}}));
  }

  Qel::Variant Sys(const char* name, std::vector<Qel::Variant> args = {}) {
    return (*call_)("sys", name, std::move(args));
  }
  // The natives tell these apart: loads take a string name, while heaps, regions and allocators
  // take identifiers.
  Qel::Variant Name(const char* text) const { return call_->String(text); }
  Qel::Variant Id(const char* text) const { return call_->Ident(text); }

  // Expects the native to return a boolean; when it does not, the expectation fails with the
  // native's name and false is returned.
  bool Answer(const char* name, const Qel::Variant& argument) {
    bool answer = false;
    EXPECT_TRUE(Sys(name, {argument}).Get(answer)) << name;
    return answer;
  }
  bool Loading(const Qel::Variant& job) { return Answer("WadLoading", job); }
  // Lets the worker and the drive run (the clock moves only while this thread sleeps) until
  // the job ends.
  void WaitWhileLoading(const Qel::Variant& job) {
    // Waits at most 10,000 sleeps of one millisecond, so a job that never ends fails the test
    // instead of hanging it.
    for (int ms = 0; ms < 10'000 && Loading(job); ++ms) Async::Sleep(1);
  }
  // A heap of the scripts' own on a region of its own, both named so.
  void MakeHeap(const char* region, const char* heap, int size) {
    // With no parent, a start of 0 places the region inside the main front heap's memory. The heap
    // is then found by the CRC of its name.
    Sys("AllocateRegion", {Struct({{"name", Id(region)}, {"start", NativeCall::Int(0)},
                                   {"size", NativeCall::Int(size)}})});
    Sys("CreateHeap", {Struct({{"name", Id(heap)}, {"region", Id(region)}})});
    ASSERT_NE(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString(heap)), nullptr);
  }
  bool Loaded(const char* name) { return Answer("IsWadLoaded", Name(name)); }

  // A struct of identifier, integer and boolean fields.
  struct Field {
    const char* key;
    Qel::Variant value;
  };
  // Each field is added under an identifier key, the way the natives look fields up.
  Qel::Variant Struct(const std::vector<Field>& fields) {
    Qel::HBHandle<Qel::StructInterface> made = Host().NewStruct(static_cast<int>(fields.size()));
    for (const Field& field : fields) made->AddValueByIdentString(field.key, field.value, false, false);
    Qel::Variant value;
    value = made;
    return value;
  }

  static std::string FileText(const char* name) {
    Wad::FileDataRef file = Wad::g_Manager->GetFile(name, 1, 0);
    // "(none)" stands for a missing file, so the comparison fails with a readable value.
    return file ? std::string(file->Data(), static_cast<size_t>(file->Size())) : "(none)";
  }
  // Whether the file's bytes lie in the region of that allocator.
  static bool FileIn(const char* name, checksum32 allocator) {
    Wad::FileDataRef file = Wad::g_Manager->GetFile(name, 1, 0);
    const Mem::Region* region = Mem::g_Manager->GetAllocator(allocator)->GetRegion();
    if (!file || region == nullptr) return false;
    const auto* start = static_cast<const char*>(region->GetStartAddress());
    // A half-open range check: the data must start at or after the region's start and before its
    // end.
    return file->Data() >= start && file->Data() < start + region->GetSize();
  }

  std::unique_ptr<NativeCall> call_;
};

TEST_F(SysModule, ALoadWithOnlyANameIsAJobTheWorkerEndsFromTheFrontHeap) {
  // Entries are counted first, because a job-mode load adds one host-object entry for its job.
  const int entries = Script::HostObjects::NumEntries();
  Plat::Test::HoldDrive(true);
  // With only a name, LoadWad returns a job at once; the held drive keeps that job loading.
  const Qel::Variant job = Sys("LoadWad", {Name("pantry")});
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries + 1);
  EXPECT_TRUE(Loading(job));
  EXPECT_FALSE(Loaded("pantry"));

  Plat::Test::HoldDrive(false);
  WaitWhileLoading(job);
  EXPECT_FALSE(Loading(job));
  // The name is matched without regard to case. The file went to the main front heap, the default
  // when no allocator is given.
  EXPECT_TRUE(Loaded("PanTry"));
  EXPECT_TRUE(FileIn("flour.txt", Mem::heap_main_front));

  // A cancelled job is gone: it is no longer taken for one, and the archive stays.
  Sys("CancelWadLoad", {job});
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
  EXPECT_FALSE(Loading(job));
  EXPECT_TRUE(Loaded("pantry"));
}

// A true third argument waits: the result is nil and no job entry is made. The allocator named by
// identifier receives the file. Cleanup runs in reverse: unload, then heap, then region.
TEST_F(SysModule, AWaitingLoadLeavesNoJobAndTakesTheAllocatorGiven) {
  MakeHeap("wad_space", "WadHeap", 64 * 1024);
  const int entries = Script::HostObjects::NumEntries();
  EXPECT_TRUE(IsNil(Sys("LoadWad", {Name("pantry"), Id("WadHeap"), NativeCall::Bool(true)})));
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
  EXPECT_TRUE(Loaded("pantry"));
  EXPECT_EQ(FileText("flour.txt"), "flour");
  EXPECT_TRUE(FileIn("flour.txt", Crc::GenerateCRCFromString("wadheap")));
  Sys("UnloadWad", {Name("pantry")});
  Sys("DestroyHeap", {Struct({{"name", Id("WadHeap")}})});
  Sys("DeallocateRegion", {Struct({{"name", Id("wad_space")}})});
}

TEST_F(SysModule, AnOpenArchiveEndsAtOnceAndEachUnloadReleasesOneReference) {
  // The archive is opened first with a waiting load. A job for an archive that is already open has
  // ended by the time it is checked, and cancelling that job leaves the archive loaded.
  Sys("LoadWad", {Name("pantry"), Qel::Variant(), NativeCall::Bool(true)});
  const Qel::Variant job = Sys("LoadWad", {Name("pantry")});
  EXPECT_FALSE(Loading(job));
  Sys("CancelWadLoad", {job});

  // Unloads are made with a string name and with an identifier name. The archive is still held
  // after the first two and is closed by the third.
  Sys("UnloadWad", {Name("pantry")});
  EXPECT_TRUE(Loaded("pantry"));
  Sys("UnloadWad", {Id("pantry")});
  EXPECT_TRUE(Loaded("pantry"));
  Sys("UnloadWad", {Name("pantry")});
  EXPECT_FALSE(Loaded("pantry"));
}

// "attic" has no archive on the disc. Its job ends without loading anything, and a waiting load
// for it returns nil.
TEST_F(SysModule, AFailedLoadCountsAsEnded) {
  const Qel::Variant job = Sys("LoadWad", {Name("attic")});
  WaitWhileLoading(job);
  EXPECT_FALSE(Loading(job));
  EXPECT_FALSE(Loaded("attic"));
  Sys("CancelWadLoad", {job});
  EXPECT_TRUE(IsNil(Sys("LoadWad", {Name("attic"), Qel::Variant(), NativeCall::Bool(true)})));
}

TEST_F(SysModule, ANameThatIsNotAStringOrDoesNotFitThePathLoadsNothing) {
  const int entries = Script::HostObjects::NumEntries();
  // An identifier name, or no name at all, gives nil and makes no job.
  EXPECT_TRUE(IsNil(Sys("LoadWad", {Id("pantry")})));
  EXPECT_TRUE(IsNil(Sys("LoadWad")));
  const std::string long_name(260, 'p');
  int marker = 0;
  // The pointer is preset to a marker, so the test can see the returned user pointer overwrite it
  // with null.
  Qel::UserPointer pointer{&marker, 0};
  // A 260-character string name gives a user pointer holding null in job mode, and nil when
  // waiting. Neither adds an entry.
  EXPECT_TRUE(Sys("LoadWad", {Name(long_name.c_str())}).Get(pointer));
  EXPECT_EQ(pointer.pointer, nullptr);
  EXPECT_TRUE(IsNil(Sys("LoadWad", {Name(long_name.c_str()), Qel::Variant(), NativeCall::Bool(true)})));
  EXPECT_FALSE(Loaded(long_name.c_str()));
  EXPECT_FALSE(Answer("IsWadLoaded", Id("pantry")));
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
}

// The worker holds the running job and the queued one behind it; both are deleted when it
// is done with them, and the archives still load.
TEST_F(SysModule, CancellingJobsStillInTheWorkersHandsLeavesThemToTheManager) {
  // With the drive held, pantry is the running job and cellar waits behind it. Both are cancelled
  // while the worker still holds them.
  Plat::Test::HoldDrive(true);
  const Qel::Variant running = Sys("LoadWad", {Name("pantry")});
  const Qel::Variant queued = Sys("LoadWad", {Name("cellar")});
  Plat::Test::WaitUntilThreadsBlocked();
  ASSERT_TRUE(Loading(running));
  Sys("CancelWadLoad", {running});
  Sys("CancelWadLoad", {queued});
  EXPECT_FALSE(Loading(running));
  EXPECT_FALSE(Loading(queued));

  Plat::Test::HoldDrive(false);
  // The loads run on after the cancels, so the test polls for up to 10 s until both archives are
  // open.
  for (int ms = 0; ms < 10'000 && !(Loaded("pantry") && Loaded("cellar")); ++ms) Async::Sleep(1);
  EXPECT_TRUE(Loaded("pantry"));
  EXPECT_TRUE(Loaded("cellar"));
}

TEST_F(SysModule, JobsCancelledAtOnceRaceTheWorkerSafely) {
  const int entries = Script::HostObjects::NumEntries();
  // Forty rounds alternate between the two archives, and each job is cancelled right after it is
  // made. Every fifth round also unloads.
  for (int round = 0; round < 40; ++round) {
    const char* name = round % 2 == 0 ? "pantry" : "cellar";
    Sys("CancelWadLoad", {Sys("LoadWad", {Name(name)})});
    if (round % 5 == 4) Sys("UnloadWad", {Name(name)});
  }
  // Counting waits until the worker has no more to do, so every cancelled job has been deleted.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
}

// Jobs a script never cancelled, ended or still running, are let go of at shut-down, and
// their memory with them.
TEST_F(SysModule, ShutDownLetsGoOfTheJobsScriptsNeverCancelled) {
  // Pantry is opened first, so the later pantry job ends at once. Waiting loads add no entries, so
  // the count taken after this load is the base.
  Sys("LoadWad", {Name("pantry"), Qel::Variant(), NativeCall::Bool(true)});
  const int entries = Script::HostObjects::NumEntries();
  Mem::Allocator* heap = Mem::g_Manager->GetCurrentAllocator();
  // The used blocks on the current allocator are recorded; the two jobs that follow must hold some
  // of them.
  const uint32_t used = heap->NumUsedBlocks();
  const Qel::Variant ended = Sys("LoadWad", {Name("pantry")});
  const Qel::Variant failed = Sys("LoadWad", {Name("attic")});
  WaitWhileLoading(failed);
  ASSERT_FALSE(Loading(ended));
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries + 2);
  EXPECT_GT(heap->NumUsedBlocks(), used);

  // ReleaseWadJobs removes both job entries and their memory, ended and failed alike. It leaves
  // the open archive loaded.
  Script::ReleaseWadJobs();
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
  EXPECT_EQ(heap->NumUsedBlocks(), used);
  EXPECT_FALSE(Loading(ended));
  EXPECT_TRUE(Loaded("pantry"));

  // A job still in flight on a held drive is released the same way.
  Plat::Test::HoldDrive(true);
  Sys("LoadWad", {Name("cellar")});
  Plat::Test::WaitUntilThreadsBlocked();
  Script::ReleaseWadJobs();
  EXPECT_EQ(Script::HostObjects::NumEntries(), entries);
}

TEST_F(SysModule, APointerThatIsNotALiveJobIsIgnored) {
  int not_a_job = 0;
  Qel::Variant stranger;
  // This pointer was never registered as a job, so WadLoading answers false for it and
  // CancelWadLoad ignores it. Integer and nil arguments also answer false.
  stranger = Script::HostObjects::PointerTo(&not_a_job);
  EXPECT_FALSE(Loading(stranger));
  Sys("CancelWadLoad", {stranger});
  EXPECT_FALSE(Answer("WadLoading", NativeCall::Int(4)));
  EXPECT_FALSE(Answer("WadLoading", Qel::Variant()));
}

// A region with no parent is carved from the main front heap. A heap given only a name and a
// region allocates from the front on 16 bytes. "align" and "front_allocating" override those two
// defaults.
TEST_F(SysModule, AHeapWithOnlyNameAndRegionIsFrontAllocatingOnSixteenBytes) {
  Sys("AllocateRegion", {Struct({{"name", Id("scratch")}, {"start", NativeCall::Int(0)},
                                 {"size", NativeCall::Int(8192)}})});
  Mem::Region* region = Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("scratch"));
  ASSERT_NE(region, nullptr);
  EXPECT_TRUE(Mem::g_Manager->GetAllocator(Mem::heap_main_front)->Owns(region->GetStartAddress()));

  Sys("CreateHeap", {Struct({{"name", Id("ScratchHeap")}, {"region", Id("scratch")}})});
  Sys("CreateHeap", {Struct({{"name", Id("TinyHeap")}, {"region", Id("scratch")},
                             {"align", NativeCall::Int(4)},
                             {"front_allocating", NativeCall::Bool(false)}})});
  auto* scratch = static_cast<Mem::Heap*>(
      Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("scratchheap")));
  auto* tiny =
      static_cast<Mem::Heap*>(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("tinyheap")));
  ASSERT_NE(scratch, nullptr);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(scratch->GetRegion(), region);
  EXPECT_TRUE(scratch->IsFront());
  EXPECT_EQ(scratch->GetAlignment(), 16);
  EXPECT_FALSE(tiny->IsFront());
  EXPECT_EQ(tiny->GetAlignment(), 4);

  // Destroying or deallocating an unknown name does nothing. The heaps go before their region, and
  // the main front allocator survives all of this.
  Sys("DestroyHeap", {Struct({{"name", Id("nothing")}})});
  Sys("DeallocateRegion", {Struct({{"name", Id("nowhere")}})});
  Sys("DestroyHeap", {Struct({{"name", Id("TinyHeap")}})});
  Sys("DestroyHeap", {Struct({{"name", Id("ScratchHeap")}})});
  Sys("DeallocateRegion", {Struct({{"name", Id("scratch")}})});
  EXPECT_EQ(Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("scratchheap")), nullptr);
  EXPECT_EQ(Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("scratch")), nullptr);
  EXPECT_NE(Mem::g_Manager->GetAllocator(Mem::heap_main_front), nullptr);
}

TEST_F(SysModule, ARegionWithAParentLiesAtItsOffsetInsideIt) {
  Sys("AllocateRegion", {Struct({{"name", Id("outer")}, {"start", NativeCall::Int(0)},
                                 {"size", NativeCall::Int(4096)}})});
  const Mem::Region* outer = Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("outer"));
  ASSERT_NE(outer, nullptr);
  // The "start" of a region with a parent is an offset into that parent, so inner begins 1024
  // bytes into outer.
  Sys("AllocateRegion", {Struct({{"name", Id("inner")}, {"start", NativeCall::Int(1024)},
                                 {"size", NativeCall::Int(1024)}, {"parent", Id("outer")}})});
  const Mem::Region* inner = Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("inner"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetStartAddress(), static_cast<uint8_t*>(outer->GetStartAddress()) + 1024);
  EXPECT_EQ(inner->GetSize(), 1024u);
  Sys("DeallocateRegion", {Struct({{"name", Id("inner")}})});
  Sys("DeallocateRegion", {Struct({{"name", Id("outer")}})});
}

TEST_F(SysModule, RegionsThatWouldLeaveTheirParentOrLackAFieldOrGiveAnAddressAreRefused) {
  Sys("AllocateRegion", {Struct({{"name", Id("outer")}, {"start", NativeCall::Int(0)},
                                 {"size", NativeCall::Int(4096)}})});
  ASSERT_NE(Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("outer")), nullptr);
  // Refused cases: 4000 plus 200 runs past outer's 4096 bytes; a negative start; an unknown
  // parent; a missing start; a missing size; a start of 0x1000000 with no parent; a missing name;
  // and a name given as a string instead of an identifier.
  const std::vector<std::vector<Field>> refused = {
      {{"name", Id("bad")}, {"start", NativeCall::Int(4000)}, {"size", NativeCall::Int(200)},
       {"parent", Id("outer")}},
      {{"name", Id("bad")}, {"start", NativeCall::Int(-16)}, {"size", NativeCall::Int(64)},
       {"parent", Id("outer")}},
      {{"name", Id("bad")}, {"start", NativeCall::Int(0)}, {"size", NativeCall::Int(64)},
       {"parent", Id("nowhere")}},
      {{"name", Id("bad")}, {"size", NativeCall::Int(64)}, {"parent", Id("outer")}},
      {{"name", Id("bad")}, {"start", NativeCall::Int(0)}, {"parent", Id("outer")}},
      {{"name", Id("bad")}, {"start", NativeCall::Int(0x1000000)}, {"size", NativeCall::Int(64)}},
      {{"start", NativeCall::Int(0)}, {"size", NativeCall::Int(64)}},
      {{"name", Name("bad")}, {"start", NativeCall::Int(0)}, {"size", NativeCall::Int(64)}},
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    Sys("AllocateRegion", {Struct(refused[i])});
    EXPECT_EQ(Mem::g_Manager->GetRegion(Crc::GenerateCRCFromString("bad")), nullptr) << i;
  }
  // A bare identifier in place of a struct is refused as well.
  Sys("AllocateRegion", {Id("bad")});
  Sys("DeallocateRegion", {Struct({{"name", Id("outer")}})});
}

TEST_F(SysModule, ReleasingAnAllocatorLeavesTheOneChosenBeforeIt) {
  MakeHeap("space_a", "HeapA", 4096);
  MakeHeap("space_b", "HeapB", 4096);
  Mem::Allocator* front = Mem::g_Manager->GetCurrentAllocator();
  Mem::Allocator* a = Mem::g_Manager->GetAllocator(Crc::GenerateCRCFromString("heapa"));
  // Each identifier-named use pushes an allocator. The string-named use pushes nothing, since
  // otherwise the first release would leave HeapB current. The two releases therefore step back to
  // HeapA and then to the front heap.
  Sys("UseAllocator", {Id("HeapA")});
  Sys("UseAllocator", {Id("HeapB")});
  Sys("UseAllocator", {Name("HeapB")});
  Sys("ReleaseAllocator");
  EXPECT_EQ(Mem::g_Manager->GetCurrentAllocator(), a);
  Sys("ReleaseAllocator");
  EXPECT_EQ(Mem::g_Manager->GetCurrentAllocator(), front);
}

TEST_F(SysModule, TheSystemTimeIsTheConsolesMilliseconds) {
  // The platform clock is set in ticks made from 123,456 ms. GetSystemTime returns the
  // milliseconds, the same value Tmr::GetSystemTime gives.
  Plat::Test::SetTime(Plat::Os::MillisecondsToTicks(123'456));
  int time = 0;
  EXPECT_TRUE(Sys("GetSystemTime").Get(time));
  EXPECT_EQ(static_cast<uint32_t>(time), Tmr::GetSystemTime());
  EXPECT_EQ(time, 123'456);
}

}  // namespace
