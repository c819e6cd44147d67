/*
 * Tests Wad::Manager through the support fixture, which owns the manager, the test disc and the
 * Load, Open, Text, StreamText and Wait helpers. "(none)" is the text the helpers give when
 * nothing is found. LoadWAD and OpenWAD return jobs that the caller owns and must delete. The
 * worker runs the jobs and calls back on its own thread. The tests cover references and unloads,
 * the newest-first search order within a zone, zone prefixes and the disc fallback, the
 * zone-context stack, and loads racing main-thread searches. Plat::Test::HoldDrive stalls the disc
 * so a job can be caught mid-load.
 */
#include "core/wad_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/crc.h"
#include "core/mem.h"
#include "core/wad_file_loader.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "tests/support/wad_manager_disc.h"

namespace {

using Support::WadOptions;
using State = Wad::Job::State;

// Zones and WADs are looked up by the CRC of their name text.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// "prefix<i>suffix".
std::string numbered(const char* prefix, int i, const char* suffix) {
  // snprintf cuts anything longer than 63 characters. For example, ("w", 3, ".wad") gives
  // "w3.wad".
  char text[64];
  std::snprintf(text, sizeof text, "%s%d%s", prefix, i, suffix);
  return text;
}

class WadManager : public Support::WadManagerTest {};

// --- Loading, references and lookups ----------------------------------------------------

struct CallbackLog {
  // Records what the last callback saw: the WAD, how many calls there were and which thread ran
  // them. s_record is static so it can be passed as a plain function pointer with the log as its
  // argument.
  Wad::WADFile* wad = nullptr;
  int calls = 0;
  std::thread::id thread;

  static void s_record(Wad::WADFile* wad, void* argument) {
    auto* log = static_cast<CallbackLog*>(argument);
    log->wad = wad;
    ++log->calls;
    log->thread = std::this_thread::get_id();
  }
};

TEST_F(WadManager, StreamedAndWholeArchivesJoinTheCurrentZoneVisibleWithOneReference) {
  WriteArchive("streamed.wad", {{"a.txt", "apron"}});
  WriteArchive("whole.wad", {{"b.txt", "butter"}}, {.compression = WadTool::ArchiveWriter::Compression::kAlways});
  CallbackLog log;
  // OpenWAD streams the archive; Load below reads one whole.
  Wad::Job* job = Manager().OpenWAD("streamed.wad", &CallbackLog::s_record, &log,
                                    Mem::heap_main_front, Mem::heap_main_front);
  while (!job->IsFinished()) Async::Sleep(1);
  EXPECT_EQ(job->GetState(), Wad::Job::kDone);
  Wad::WADFile* streamed = Manager().GetWAD(crc("streamed.wad"));
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(job->GetResult(), streamed);
  EXPECT_EQ(log.wad, streamed);
  EXPECT_EQ(log.calls, 1);
  EXPECT_NE(log.thread, std::this_thread::get_id());  // run on the worker
  // The job can be deleted once finished, and the WAD it produced outlives it.
  delete job;
  EXPECT_FALSE(streamed->IsHidden());
  // After its job completes, a loaded WAD is visible and holds one reference.
  EXPECT_EQ(streamed->GetRefCount(), 1);
  EXPECT_STREQ(streamed->GetPath(), "streamed.wad");

  EXPECT_EQ(Load("whole.wad"), Wad::Job::kDone);
  EXPECT_EQ(Text("a.txt"), "apron");
  EXPECT_EQ(Text("b.txt"), "butter");
  EXPECT_EQ(StreamText("a.txt"), "apron");
  EXPECT_EQ(Manager().GetFileSize("b.txt"), 6);
  EXPECT_TRUE(Manager().FileExists("a.txt"));
}

TEST_F(WadManager, LoadingAHeldWadCompletesAtOnceAndTakesTwoUnloadsToDestroy) {
  WriteArchive("global.wad", {{"salt.txt", "salt"}});
  const uint32_t blocks = FrontHeapBlocks();
  ASSERT_EQ(Load("global.wad"), Wad::Job::kDone);
  Wad::WADFile* wad = Manager().GetWAD(crc("global.wad"));
  ASSERT_NE(wad, nullptr);

  CallbackLog log;
  // A request for a WAD already held is answered inside LoadWAD, on this thread, with the existing
  // WAD passed to the callback.
  Wad::Job* again = Manager().LoadWAD("global.wad", &CallbackLog::s_record, &log,
                                      Mem::heap_main_front, Mem::heap_main_front, 0);
  // Done before anything waits, on this thread, with no result of its own.
  EXPECT_EQ(again->GetState(), Wad::Job::kDone);
  EXPECT_EQ(again->GetResult(), nullptr);
  EXPECT_EQ(log.wad, wad);
  EXPECT_EQ(log.thread, std::this_thread::get_id());
  delete again;
  // The repeat request adds a reference, so two unloads are needed before the WAD goes and its
  // heap blocks return.
  EXPECT_EQ(wad->GetRefCount(), 2);

  Manager().UnloadWAD(crc("global.wad"));
  EXPECT_EQ(Manager().GetWAD(crc("global.wad")), wad);
  EXPECT_EQ(Text("salt.txt"), "salt");
  Manager().UnloadWAD(crc("global.wad"));
  EXPECT_EQ(Manager().GetWAD(crc("global.wad")), nullptr);
  EXPECT_EQ(Text("salt.txt"), "(none)");
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

TEST_F(WadManager, TheNewestWadOfAZoneWinsALookup) {
  WriteArchive("old.wad", {{"menu.txt", "old menu"}, {"old.txt", "only old"}});
  WriteArchive("new.wad", {{"menu.txt", "new menu"}});
  ASSERT_EQ(Load("old.wad"), Wad::Job::kDone);
  // new.wad joins the zone after old.wad, so its menu.txt shadows the older one. old.txt, found
  // only in old.wad, still resolves.
  ASSERT_EQ(Open("new.wad"), Wad::Job::kDone);
  EXPECT_EQ(Text("menu.txt"), "new menu");
  EXPECT_EQ(StreamText("menu.txt"), "new menu");
  EXPECT_EQ(Text("old.txt"), "only old");
  // Unloading the newer WAD uncovers the older entry.
  Manager().UnloadWAD(crc("new.wad"));
  EXPECT_EQ(Text("menu.txt"), "old menu");
}

TEST_F(WadManager, HiddenWadsAreSkippedBySearchesButFoundByName) {
  WriteArchive("a.wad", {{"a.txt", "a"}});
  ASSERT_EQ(Load("a.wad"), Wad::Job::kDone);
  Wad::WADFile* wad = Manager().GetWAD(crc("a.wad"));
  ASSERT_NE(wad, nullptr);
  // A hidden WAD drops out of every file query, but GetWAD still finds it by name.
  wad->SetHidden(true);
  EXPECT_EQ(Text("a.txt"), "(none)");
  EXPECT_EQ(StreamText("a.txt"), "(none)");
  EXPECT_FALSE(Manager().FileExists("a.txt"));
  EXPECT_EQ(Manager().GetFileSize("a.txt"), -1);
  EXPECT_EQ(Manager().GetWAD(crc("a.wad")), wad);
  wad->SetHidden(false);
  EXPECT_EQ(Text("a.txt"), "a");
}

TEST_F(WadManager, ArchivesThatDoNotOpenFailWithANullResultAndStillCallBack) {
  // Six bytes are too short to hold an archive, so the open fails.
  disc_.Write("damaged.wad", {'W', 'A', 'D', '0', 0, 0});
  for (const char* name : {"missing.wad", "damaged.wad"}) {
    SCOPED_TRACE(name);
    CallbackLog log;
    // The log starts with a non-null WAD pointer, so the check below proves the callback really
    // passed null.
    log.wad = reinterpret_cast<Wad::WADFile*>(&log);
    Wad::Job* job = Manager().LoadWAD(name, &CallbackLog::s_record, &log, Mem::heap_main_front,
                                      Mem::heap_main_front, 0);
    while (!job->IsFinished()) Async::Sleep(1);
    EXPECT_EQ(job->GetState(), Wad::Job::kFailed);
    EXPECT_EQ(job->GetResult(), nullptr);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.wad, nullptr);
    delete job;
    EXPECT_EQ(Manager().GetWAD(crc(name)), nullptr);
  }
  // A zero checksum names no WAD.
  EXPECT_TRUE(Manager().GetWAD(0) == nullptr);
}

// The job's path buffer holds the "global|" prefix and at most 248 characters of name.
TEST_F(WadManager, ANameLongerThanTheJobPathFailsAtOnce) {
  std::string fits;
  while (fits.size() < Wad::Job::kMaxNameLength - 4) fits += fits.size() % 100 == 99 ? '/' : 'n';
  fits += ".wad";
  ASSERT_EQ(fits.size(), 248u);
  WriteArchive(fits, {{"fits.txt", "fits"}});
  EXPECT_EQ(Load(fits.c_str()), Wad::Job::kDone);
  EXPECT_EQ(Text("fits.txt"), "fits");

  const std::string longer = "x" + fits;
  WriteArchive(longer, {{"longer.txt", "longer"}});
  // One character too many fails before any waiting, so the state is already final on return.
  Wad::Job* job = Manager().LoadWAD(longer.c_str(), nullptr, nullptr, Mem::heap_main_front,
                                    Mem::heap_main_front, 0);
  EXPECT_EQ(job->GetState(), Wad::Job::kFailed);
  delete job;
  EXPECT_EQ(Text("longer.txt"), "(none)");
  // A null or empty name fails too.
  EXPECT_EQ(Load(nullptr), Wad::Job::kFailed);
  EXPECT_EQ(Load(""), Wad::Job::kFailed);
}

// A second request while the first still loads waits for it and shares what it gets: one
// WAD, one reference per request, and "done" only once the WAD can be searched. A damaged
// archive fails both, leaving nothing behind.
class WadManagerPending : public WadManager, public testing::WithParamInterface<bool> {};

TEST_P(WadManagerPending, ARequestForALoadingWadSharesItsOutcome) {
  // With present false, the disc holds 64 pattern bytes that do not open as an archive.
  const bool present = GetParam();
  if (present) {
    WriteArchive("kitchen.wad", {{"pan.txt", "pan"}});
  } else {
    disc_.Write("kitchen.wad", Support::PatternBytes(64));
  }
  const uint32_t blocks = FrontHeapBlocks();
  Plat::Test::HoldDrive(true);
  Wad::Job* first = Manager().LoadWAD("kitchen.wad", nullptr, nullptr, Mem::heap_main_front,
                                      Mem::heap_main_front, 0);
  // Waiting until the worker blocks guarantees the first load is mid-flight when the second
  // request arrives.
  Plat::Test::WaitUntilThreadsBlocked();
  EXPECT_FALSE(first->IsFinished());
  CallbackLog log;
  Wad::Job* second = Manager().LoadWAD("kitchen.wad", &CallbackLog::s_record, &log,
                                       Mem::heap_main_front, Mem::heap_main_front, 0);
  EXPECT_FALSE(second->IsFinished());
  Plat::Test::HoldDrive(false);
  while (!second->IsFinished()) Async::Sleep(1);
  const State expected = present ? Wad::Job::kDone : Wad::Job::kFailed;
  EXPECT_EQ(second->GetState(), expected);
  if (present) {
    // Checked as soon as the second job reports done, before the first is awaited.
    EXPECT_EQ(Text("pan.txt"), "pan");  // the data exists once it says so
  }
  while (!first->IsFinished()) Async::Sleep(1);
  EXPECT_EQ(first->GetState(), expected);
  Wad::WADFile* wad = Manager().GetWAD(crc("kitchen.wad"));
  // Both jobs report the same WAD, which is null when the archive is damaged.
  EXPECT_EQ(first->GetResult(), wad);
  EXPECT_EQ(second->GetResult(), wad);
  EXPECT_EQ(log.wad, wad);
  delete first;
  delete second;

  if (present) {
    ASSERT_NE(wad, nullptr);
    // Two requests give two references, so the WAD survives the first unload.
    EXPECT_EQ(wad->GetRefCount(), 2);
    Manager().UnloadWAD(crc("kitchen.wad"));
    EXPECT_EQ(Manager().GetWAD(crc("kitchen.wad")), wad);
    Manager().UnloadWAD(crc("kitchen.wad"));
  }
  EXPECT_EQ(Manager().GetWAD(crc("kitchen.wad")), nullptr);
  // In both outcomes, every heap block taken during the loads is back.
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

INSTANTIATE_TEST_SUITE_P(SoundOrDamaged, WadManagerPending, testing::Bool());

TEST_F(WadManager, AZoneDestroyedWhileItsArchiveLoadsFailsTheJob) {
  WriteArchive("level.wad", {{"level.txt", "level"}});
  const uint32_t blocks = FrontHeapBlocks();
  // The job starts while "level" is the current zone, so the load targets that zone.
  ASSERT_NE(Manager().CreateNewZone(crc("level")), nullptr);
  ASSERT_TRUE(Manager().SetZoneContext(crc("level")));
  Plat::Test::HoldDrive(true);
  Wad::Job* job = Manager().LoadWAD("level.wad", nullptr, nullptr, Mem::heap_main_front,
                                    Mem::heap_main_front, 0);
  Plat::Test::WaitUntilThreadsBlocked();
  // Destroying the current zone sends the context back to the global zone.
  Manager().DestroyZone(crc("level"));
  EXPECT_EQ(Manager().GetZoneContext(), Wad::kGlobalZone);
  Plat::Test::HoldDrive(false);
  // The stalled job then fails and leaves no WAD and no heap blocks behind.
  EXPECT_EQ(Wait(job), Wad::Job::kFailed);
  EXPECT_EQ(Manager().GetWAD(crc("level.wad")), nullptr);
  EXPECT_EQ(FrontHeapBlocks(), blocks);
}

// --- Zones and prefixes --------------------------------------------------------------------

// Three sources of "spoon.txt": the kitchen zone's archive, the global zone's and the disc.
class WadManagerZones : public WadManager {
 protected:
  // global.wad is loaded in the global zone. kitchen.wad is loaded with "kitchen" pushed, and the
  // pop leaves the global zone current. The disc holds its own spoon.txt and a knife.txt that no
  // archive has.
  void SetUp() override {
    WadManager::SetUp();
    WriteArchive("kitchen.wad", {{"spoon.txt", "kitchen spoon"}});
    WriteArchive("global.wad", {{"spoon.txt", "global spoon"}, {"fork.txt", "global fork"}});
    disc_.Write("spoon.txt", {'d', 'i', 's', 'c'});
    disc_.Write("knife.txt", {'k', 'n', 'i', 'f', 'e'});
    ASSERT_EQ(Load("global.wad"), Wad::Job::kDone);
    ASSERT_NE(Manager().CreateNewZone(crc("kitchen")), nullptr);
    ASSERT_TRUE(Manager().PushZoneContext(crc("kitchen")));
    ASSERT_EQ(Load("kitchen.wad"), Wad::Job::kDone);
    ASSERT_TRUE(Manager().PopZoneContext());
  }
};

TEST_F(WadManagerZones, AZonePrefixSearchesOnlyThatZoneAndAnUnknownOneGoesToTheDisc) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"spoon.txt", "global spoon"},           // the current zone
      {"kitchen|spoon.txt", "kitchen spoon"},  // only the named zone
      {"global|spoon.txt", "global spoon"},
      {"kitchen|fork.txt", "(none)"},  // not in that zone, not on the disc
      {"kitchen|knife.txt", "knife"},  // not in that zone: the disc
      {"pantry|spoon.txt", "disc"},    // no such zone: straight to the disc
      {"knife.txt", "knife"},
      {"", "(none)"},
  };
  // Only StreamText goes through OpenFile, which honours prefixes and falls back to the disc. A
  // known zone missing the file still tries the disc, and an unknown zone goes straight there.
  for (const Case& c : cases) EXPECT_EQ(StreamText(c.path), c.text) << c.path;
  // GetFile and the queries take no prefix and never look at the disc.
  EXPECT_EQ(Text("kitchen|spoon.txt"), "(none)");
  EXPECT_EQ(Text("knife.txt"), "(none)");
  EXPECT_FALSE(Manager().FileExists("knife.txt"));
  EXPECT_EQ(Manager().GetFileSize("knife.txt"), -1);
  // 11 is the length of "global fork".
  EXPECT_EQ(Manager().GetFileSize("fork.txt"), 11);
  ASSERT_TRUE(Manager().SetZoneContext(crc("kitchen")));
  EXPECT_EQ(Text("spoon.txt"), "kitchen spoon");
  // Queries search only the current zone, so with the kitchen current, the global zone's fork.txt
  // is not found.
  EXPECT_EQ(Text("fork.txt"), "(none)");
}

TEST_F(WadManagerZones, WriteModesNeverSearchArchives) {
  // Write modes skip the archives even with a zone prefix. A prefixed name still reaches the
  // disc's spoon.txt.
  EXPECT_EQ(StreamText("spoon.txt", File::kModeWrite), "disc");
  EXPECT_EQ(StreamText("kitchen|spoon.txt", File::kModeWrite), "disc");
  // Adding kModeAsset to a write still searches no archive, so a file held only in an archive is
  // not found.
  EXPECT_EQ(StreamText("fork.txt", File::kModeWrite | File::kModeAsset), "(none)");
}

TEST_F(WadManagerZones, WithoutTheDiscFallbackOnlyArchivedFilesOpen) {
  // Without the fallback file system, only files found in an archive open, whatever the mode.
  Manager().SetFallback(nullptr);
  EXPECT_EQ(StreamText("knife.txt"), "(none)");
  EXPECT_EQ(StreamText("pantry|spoon.txt"), "(none)");
  EXPECT_EQ(StreamText("spoon.txt", File::kModeWrite), "(none)");
  EXPECT_EQ(StreamText("kitchen|spoon.txt"), "kitchen spoon");
}

TEST_F(WadManagerZones, DestroyingAZoneDestroysItsWadsWhateverTheirReferences) {
  ASSERT_TRUE(Manager().SetZoneContext(crc("kitchen")));
  // The second load makes two references, yet destroying the zone removes the WAD all the same.
  ASSERT_EQ(Load("kitchen.wad"), Wad::Job::kDone);  // a second reference
  // Creating a zone that already exists returns null.
  EXPECT_EQ(Manager().CreateNewZone(crc("kitchen")), nullptr);
  Manager().DestroyZone(crc("kitchen"));
  EXPECT_FALSE(Manager().ZoneExists(crc("kitchen")));
  EXPECT_EQ(Manager().GetZoneContext(), Wad::kGlobalZone);
  // With the zone gone, its prefix counts as unknown and the lookup goes to the disc.
  EXPECT_EQ(StreamText("kitchen|spoon.txt"), "disc");
  // The global zone lives as long as the manager.
  Manager().DestroyZone(Wad::kGlobalZone);
  EXPECT_TRUE(Manager().ZoneExists(Wad::kGlobalZone));
  EXPECT_EQ(Text("spoon.txt"), "global spoon");
}

TEST_F(WadManager, ZoneNamesKeep63CharactersAndCutLongerOnes) {
  const std::string name63(63, 'z');
  // A zone named by exactly 63 characters can be reached through a prefix.
  ASSERT_NE(Manager().CreateNewZone(crc(name63.c_str())), nullptr);
  ASSERT_TRUE(Manager().PushZoneContext(crc(name63.c_str())));
  WriteArchive("z.wad", {{"z.txt", "zed"}});
  ASSERT_EQ(Load("z.wad"), Wad::Job::kDone);
  ASSERT_TRUE(Manager().PopZoneContext());
  EXPECT_EQ(StreamText((name63 + "|z.txt").c_str()), "zed");
  // A 62-character prefix names a different zone, so nothing is found.
  EXPECT_EQ(StreamText((name63 + "zzz|z.txt").c_str()), "zed");  // cut to the same 63
  EXPECT_EQ(StreamText((name63.substr(1) + "|z.txt").c_str()), "(none)");
}

// --- The zone-context stack -------------------------------------------------------------

TEST_F(WadManager, ThirtyTwoPushesAndPopsRestoreTheZoneAndTheThirtyThirdIsRefused) {
  // The loop fills the stack with pushes of b at even steps and of the global zone at odd ones.
  ASSERT_NE(Manager().CreateNewZone(crc("a")), nullptr);
  ASSERT_NE(Manager().CreateNewZone(crc("b")), nullptr);
  ASSERT_TRUE(Manager().SetZoneContext(crc("a")));
  for (uint32_t i = 0; i < Wad::Manager::kZoneStackSize; ++i) {
    ASSERT_TRUE(Manager().PushZoneContext(i % 2 == 0 ? crc("b") : Wad::kGlobalZone)) << i;
  }
  const checksum32 top = Manager().GetZoneContext();
  // The push past the stack size is refused and leaves the current zone unchanged.
  EXPECT_FALSE(Manager().PushZoneContext(crc("b")));
  EXPECT_EQ(Manager().GetZoneContext(), top);
  EXPECT_EQ(Manager().GetZoneContextDepth(), Wad::Manager::kZoneStackSize);
  // Popping push i restores the zone current before it. That is a for i 0, b for odd i because
  // push i - 1 was even, and global otherwise. For example, popping push 5 returns to b, set by
  // push 4.
  for (uint32_t i = Wad::Manager::kZoneStackSize; i-- > 0;) {
    ASSERT_TRUE(Manager().PopZoneContext()) << i;
    EXPECT_EQ(Manager().GetZoneContext(),
              i == 0 ? crc("a") : (i % 2 == 1 ? crc("b") : Wad::kGlobalZone));
  }
  // Popping an empty stack fails and leaves a current.
  EXPECT_FALSE(Manager().PopZoneContext());
  EXPECT_EQ(Manager().GetZoneContext(), crc("a"));
}

TEST_F(WadManager, ZoneContextsNeedAnExistingZone) {
  ASSERT_NE(Manager().CreateNewZone(crc("a")), nullptr);
  // Set and Push both refuse a zone that does not exist and change nothing.
  EXPECT_FALSE(Manager().SetZoneContext(crc("nowhere")));
  EXPECT_FALSE(Manager().PushZoneContext(crc("nowhere")));
  EXPECT_EQ(Manager().GetZoneContextDepth(), 0u);
  ASSERT_TRUE(Manager().PushZoneContext(crc("a")));
  ASSERT_TRUE(Manager().PushZoneContext(crc("a")));
  ASSERT_TRUE(Manager().SetZoneContext(crc("a")));  // empties the stack
  EXPECT_EQ(Manager().GetZoneContextDepth(), 0u);
  EXPECT_FALSE(Manager().PopZoneContext());

  // A pop back to a zone destroyed meanwhile lands in the global zone.
  ASSERT_NE(Manager().CreateNewZone(crc("b")), nullptr);
  ASSERT_TRUE(Manager().PushZoneContext(crc("b")));
  // Destroying a while it is only saved on the stack leaves b current.
  Manager().DestroyZone(crc("a"));
  EXPECT_EQ(Manager().GetZoneContext(), crc("b"));
  ASSERT_TRUE(Manager().PopZoneContext());
  EXPECT_EQ(Manager().GetZoneContext(), Wad::kGlobalZone);
}

TEST_F(WadManager, AZonePusherPopsOnlyWhatItPushed) {
  ASSERT_NE(Manager().CreateNewZone(crc("kitchen")), nullptr);
  {
    // A pusher pushes its zone on construction and pops it when its scope ends.
    Wad::ZonePusher pusher("Kitchen");  // names fold to lower case
    EXPECT_EQ(pusher.GetPushed(), crc("kitchen"));
    EXPECT_EQ(Manager().GetZoneContext(), crc("kitchen"));
    // An unknown zone or a null name pushes nothing and reports 0, so the depth stays at one.
    Wad::ZonePusher nothing("pantry");
    Wad::ZonePusher none(nullptr);
    EXPECT_EQ(nothing.GetPushed(), 0u);
    EXPECT_EQ(Manager().GetZoneContextDepth(), 1u);
  }
  // Leaving the scope pops only the one real push, which returns to the global zone.
  EXPECT_EQ(Manager().GetZoneContext(), Wad::kGlobalZone);
  EXPECT_EQ(Manager().GetZoneContextDepth(), 0u);
}

// --- Threads --------------------------------------------------------------------------------

// The worker adds WADs to the zone that the main thread keeps searching.
TEST_F(WadManager, TheWorkerInsertsWadsWhileTheMainThreadSearches) {
  // Every third archive is compressed when smaller. Even indexes are loaded whole and odd ones
  // streamed, and each archive adds its own file plus a shared.txt.
  constexpr int kArchives = 24;
  for (int i = 0; i < kArchives; ++i) {
    WriteArchive(numbered("w", i, ".wad"),
                 {{numbered("f", i, ".txt"), numbered("file ", i, "")},
                  {"shared.txt", numbered("", i, "")}},
                 {.compression = i % 3 == 0 ? WadTool::ArchiveWriter::Compression::kWhenSmaller
                                            : WadTool::ArchiveWriter::Compression::kNone});
  }
  std::vector<Wad::Job*> jobs;
  for (int i = 0; i < kArchives; ++i) {
    const std::string name = numbered("w", i, ".wad");
    jobs.push_back(i % 2 == 0 ? Manager().LoadWAD(name.c_str(), nullptr, nullptr,
                                                  Mem::heap_main_front, Mem::heap_main_front, 0)
                              : Manager().OpenWAD(name.c_str(), nullptr, nullptr,
                                                  Mem::heap_main_front, Mem::heap_main_front));
  }
  int searches = 0;
  for (;;) {
    bool all_done = true;
    // Completion is sampled before each pass of searches, so at least one full pass runs after
    // every job has finished.
    for (Wad::Job* job : jobs) all_done = all_done && job->IsFinished();
    for (int i = 0; i < kArchives; ++i) {
      const std::string name = numbered("f", i, ".txt");
      const std::string text = Text(name.c_str());
      // A file is either not yet there or already complete; partial content never appears.
      EXPECT_TRUE(text == "(none)" || text == numbered("file ", i, "")) << text;
      Manager().FileExists("shared.txt");
      // The stream is opened only to exercise the search, and is deleted at once.
      delete Manager().OpenFile(name.c_str(), File::kModeAssetRead);
      ++searches;
    }
    if (all_done) break;
    Async::Sleep(1);
  }
  for (Wad::Job* job : jobs) {
    EXPECT_EQ(job->GetState(), Wad::Job::kDone);
    delete job;
  }
  // More searches than archives means the main thread made more than one pass while the worker was
  // inserting.
  EXPECT_GT(searches, kArchives);
  // The expected text holds only if w23 joins the zone last, since the newest WAD wins a lookup.
  EXPECT_EQ(Text("shared.txt"), numbered("", kArchives - 1, ""));
}

// While the worker waits on the disc in the middle of a load, the main thread's allocations
// follow the main thread's own pushes, not the loader's record allocator.
class WadManagerLoadAllocations : public WadManager, public testing::WithParamInterface<bool> {};

TEST_P(WadManagerLoadAllocations, AMainThreadAllocationDuringALoadComesFromItsOwnAllocator) {
  // The parameter picks LoadWAD (true) or OpenWAD (false). Both put the data on the back heap
  // while the main thread allocates on the front.
  const bool whole = GetParam();
  WriteArchive("pantry.wad", {{"flour.txt", std::string(5'000, 'f')}, {"salt.txt", "salt"}});
  Mem::Allocator* front = Mem::g_Manager->GetAllocator(Mem::heap_main_front);
  Mem::Allocator* debug = Mem::g_Manager->GetAllocator(Mem::heap_debug);
  Plat::Test::HoldDrive(true);
  Wad::Job* job =
      whole ? Manager().LoadWAD("pantry.wad", nullptr, nullptr, Mem::heap_main_front,
                                Mem::heap_main_back, 0)
            : Manager().OpenWAD("pantry.wad", nullptr, nullptr, Mem::heap_main_front,
                                Mem::heap_main_back);
  Plat::Test::WaitUntilThreadsBlocked();
  // Stalling the drive catches the worker inside the load.
  ASSERT_EQ(job->GetState(), Wad::Job::kRunning);

  void* plain = Mem::Alloc(64);
  // An allocation with nothing pushed comes from the main thread's current allocator, the front
  // heap.
  EXPECT_TRUE(front->Owns(plain));
  void* pushed = nullptr;
  {
    Mem::ScopedAllocator use(Mem::heap_debug);
    pushed = Mem::Alloc(64);
  }
  EXPECT_TRUE(debug->Owns(pushed));
  // The scoped push comes off at scope end, leaving the main thread's stack one deep with the
  // front heap current.
  EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 1);
  EXPECT_EQ(Mem::g_Manager->GetCurrentAllocator(), front);
  Mem::Free(plain);
  Mem::Free(pushed);

  Plat::Test::HoldDrive(false);
  EXPECT_EQ(Wait(job), Wad::Job::kDone);
  EXPECT_EQ(Text("salt.txt"), "salt");
  // The finished load leaves the main thread's allocator stack as it was.
  EXPECT_EQ(Mem::g_Manager->GetStackDepth(), 1);
}

INSTANTIATE_TEST_SUITE_P(StreamedOrWhole, WadManagerLoadAllocations, testing::Bool());

// Entry loads of a streamed archive (on this thread) and windows over the same archive
// stream (the asynchronous file manager reading archives inside it) seek and read one
// stream: each pair must keep its place.
TEST_F(WadManager, ReadsOfOneStreamedArchiveFromTwoThreadsGetTheirOwnBytes) {
  // Each pair is an inner archive of 3000 bytes and an own file of 2000 bytes in main.wad. Their
  // distinct seeds let a read that took another's bytes show up as a mismatch.
  constexpr int kInner = 32;
  std::vector<Support::WadEntry> outer;
  for (int i = 0; i < kInner; ++i) {
    outer.push_back({numbered("inner", i, ".wad"),
                     Support::WadArchive({{numbered("in", i, ".bin"),
                                           Support::PatternBytes(3'000, 100 + i)}})});
    outer.push_back({numbered("own", i, ".bin"), Support::PatternBytes(2'000, 200 + i)});
  }
  disc_.Write("main.wad", Support::WadArchive(outer));
  ASSERT_EQ(Open("main.wad"), Wad::Job::kDone);
  // With no disc fallback, every inner load must read its archive out of main.wad.
  Manager().SetFallback(nullptr);  // every inner archive comes out of the main one

  std::vector<Wad::Job*> jobs;
  for (int i = 0; i < kInner; ++i) {
    const std::string name = numbered("inner", i, ".wad");
    jobs.push_back(Manager().LoadWAD(name.c_str(), nullptr, nullptr, Mem::heap_main_front,
                                     Mem::heap_main_front, 0));
  }
  bool all_done = false;
  while (!all_done) {
    all_done = true;
    for (Wad::Job* job : jobs) all_done = all_done && job->IsFinished();
    for (int i = 0; i < kInner; ++i) {
      // Meanwhile the main thread loads entries from the same streamed archive, so both threads
      // seek and read it.
      Wad::FileDataRef own = Manager().GetFile(numbered("own", i, ".bin").c_str(), 1, 0);
      ASSERT_TRUE(own);
      ASSERT_EQ(std::vector<uint8_t>(own->Data(), own->Data() + own->Size()),
                Support::PatternBytes(2'000, 200 + i));
    }
    Async::Sleep(1);
  }
  for (Wad::Job* job : jobs) {
    EXPECT_EQ(job->GetState(), Wad::Job::kDone);
    delete job;
  }
  for (int i = 0; i < kInner; ++i) {
    // Once every job is done, each inner archive's entry must hold its own bytes.
    Wad::FileDataRef in = Manager().GetFile(numbered("in", i, ".bin").c_str(), 1, 0);
    ASSERT_TRUE(in) << i;
    EXPECT_EQ(std::vector<uint8_t>(in->Data(), in->Data() + in->Size()),
              Support::PatternBytes(3'000, 100 + i));
  }
}

TEST_F(WadManager, ShutdownFailsQueuedJobs) {
  WriteArchive("a.wad", {{"a.txt", "a"}});
  Plat::Test::HoldDrive(true);
  // The drive is held, so this job stalls mid-load while the next two wait behind it.
  Wad::Job* running = Manager().LoadWAD("a.wad", nullptr, nullptr, Mem::heap_main_front,
                                        Mem::heap_main_front, 0);
  Wad::Job* queued = Manager().LoadWAD("b.wad", nullptr, nullptr, Mem::heap_main_front,
                                       Mem::heap_main_front, 0);
  // This second request for b.wad waits on the queued one and shares its outcome.
  Wad::Job* follower = Manager().LoadWAD("b.wad", nullptr, nullptr, Mem::heap_main_front,
                                         Mem::heap_main_front, 0);
  Plat::Test::WaitUntilThreadsBlocked();
  // Releasing the drive lets the running job finish during Shutdown.
  Plat::Test::HoldDrive(false);
  File::g_Manager->SetFileSystem(File::g_NativeSystem);
  // Shutdown completes the running job and fails the jobs still queued or waiting.
  Wad::Manager::Shutdown();
  EXPECT_TRUE(running->IsFinished());
  EXPECT_EQ(queued->GetState(), Wad::Job::kFailed);
  EXPECT_EQ(follower->GetState(), Wad::Job::kFailed);
  delete running;
  delete queued;
  delete follower;
}

}  // namespace
