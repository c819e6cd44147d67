/*
 * Brings up the disc and file layers for each test on top of CountedMemoryTest. The steps run in
 * order: the clock is set to 0, the drive is reset, and the folder is mounted. Then come the
 * native file system, the file manager over it, and the asynchronous manager.
 */
#include "tests/support/archive_disc.h"

#include "core/async_file.h"
#include "core/filesys.h"
#include "core/mem.h"
#include "platform/dvd.h"
#include "platform/os.h"

namespace Support {

void ArchiveDiscTest::SetUp() {
  CountedMemoryTest::SetUp();
  Plat::Test::SetTime(0);
  Plat::Dvd::Init();
  Plat::Test::ResetDrive();
  ASSERT_TRUE(Plat::Dvd::Mount(disc_.Path().c_str()));
  ASSERT_TRUE(File::NativeSystem::Setup(false, 0));
  ASSERT_NE(File::Manager::Setup(File::g_NativeSystem), nullptr);
  ASSERT_TRUE(File::AsyncManager::Setup());
}

// The layers go in the reverse of SetUp, so each one is shut down while the layers it was set up
// on still exist.
void ArchiveDiscTest::TearDown() {
  File::AsyncManager::Shutdown();
  File::Manager::Shutdown();
  File::NativeSystem::Shutdown();
  CountedMemoryTest::TearDown();
}

uint32_t ArchiveDiscTest::FrontHeapBlocks() {
  return Mem::g_Manager->GetAllocator(Mem::heap_main_front)->NumUsedBlocks();
}

int ArchiveDiscTest::BlackoutRanges() { return Mem::g_Manager->GetNumBlackoutRanges(); }

}  // namespace Support
