/*
 * Brings up, for each test, the stack GfxDiscTest needs: memory regions and heaps, a drive mounted
 * on a disc folder, the native, async and archive file layers with zlib decompression, then the 3D
 * fixture, the 2D manager and the font manager. SetUp builds the lower layers first and TearDown
 * releases them in reverse, so each manager shuts down while the ones it uses are still up.
 * LoadArchive packs files into a numbered archive on the disc and blocks until the archive manager
 * has loaded it. The 2D manager's image hooks go to a static registry: find_image searches it by
 * checksum and add_image appends to it.
 */
#include "tests/support/gfx_disc.h"

#include "core/async.h"
#include "core/async_file.h"
#include "core/filesys.h"
#include "core/mem.h"
#include "core/mem_layout.h"
#include "core/wad_manager.h"
#include "gfx/font.h"
#include "gfx/gfx2d.h"
#include "platform/dvd.h"
#include "platform/gx_record.h"
#include "platform/os.h"
#include "tests/support/wad_writer.h"

namespace Support {

namespace {

// 24 MiB of main memory for the manager, and 8 MiB for the assets region allocated from it below.
constexpr uint32_t kMainSize = 24u << 20;
constexpr uint32_t kAssetsSize = 8u << 20;

}  // namespace

void GfxDiscTest::SetUp() {
  Mem::Settings settings;
  settings.main_size = kMainSize;
  settings.debug_size = 4096;
  settings.alignment = 16;
  ASSERT_TRUE(Mem::Manager::Setup(&settings));
  Mem::Region* assets = Mem::g_Manager->AllocateRegion(kAssetsSize, Mem::region_assets, nullptr, false, "assets");
  ASSERT_NE(Mem::g_Manager->CreateHeap(assets, Mem::heap_assets, 16, true, "Assets Heap"), nullptr);
  ASSERT_TRUE(Mem::SetupStringRegion());

  disc_ = std::make_unique<DiscFolder>();
  // The virtual clock is zeroed and the drive reset before mounting, so each test starts from the
  // same time and drive state.
  Plat::Test::SetTime(0);
  Plat::Dvd::Init();
  Plat::Test::ResetDrive();
  ASSERT_TRUE(Plat::Dvd::Mount(disc_->Path().c_str()));
  ASSERT_TRUE(File::NativeSystem::Setup(false, 0));
  ASSERT_NE(File::Manager::Setup(File::g_NativeSystem), nullptr);
  ASSERT_TRUE(File::AsyncManager::Setup());
  zlib_ = std::make_unique<Wad::ZDecomp>();
  ASSERT_NE(Wad::Manager::Setup(File::g_NativeSystem), nullptr);
  Wad::g_Manager->SetDecompressors(zlib_.get(), nullptr);
  // The archive manager is put in front of the native system only once it has its decompressor, so
  // later file opens go through archives.
  File::g_Manager->SetFileSystem(Wad::g_Manager);

  WiiManager3DTest::SetUp();
  Start({Plat::Vi::kTvFormatNtsc, false}, {});
  Gfx::Manager2D::Setup();
  Gfx::g_Manager2D->SetImageLoaderByChecksum(&find_image);
  Gfx::g_Manager2D->SetImageAdder(&add_image);
  Font::Manager::Setup();
  // The counter is static and outlives a fixture, so it is reset here for each test.
  added_images_ = 0;
}

void GfxDiscTest::TearDown() {
  Font::Manager::Shutdown();
  // The registry is static and holds references on images, so it is emptied while the 2D manager
  // is still up.
  Registry().clear();
  Gfx::Manager2D::Shutdown();
  WiiManager3DTest::TearDown();
  // A failed assertion in SetUp returns early, and TearDown still runs, so the file manager may
  // not exist here.
  if (File::g_Manager != nullptr) File::g_Manager->SetFileSystem(File::g_NativeSystem);
  Wad::Manager::Shutdown();
  zlib_.reset();
  File::AsyncManager::Shutdown();
  File::Manager::Shutdown();
  File::NativeSystem::Shutdown();
  disc_.reset();
  Mem::ShutdownMemoryLayout();
}

bool GfxDiscTest::LoadArchive(const ArchiveFiles& files) {
  std::vector<WadEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back({name, bytes});
  // Each call gets a new name from the per-fixture counter (gfx0.wad, then gfx1.wad), so earlier
  // archives on the disc are not overwritten.
  const std::string name = "gfx" + std::to_string(archives_++) + ".wad";
  WadOptions options;
  options.alignment = 32;  // texel files are read in place, 32-aligned
  disc_->Write(name, WadArchive(entries, options));
  Wad::Job* job = Wad::g_Manager->LoadWAD(name.c_str(), nullptr, nullptr, Mem::heap_main_front, Mem::heap_main_front, 0);
  if (job == nullptr) return false;
  while (!job->IsFinished()) Async::Sleep(1);
  const bool done = job->GetState() == Wad::Job::kDone;
  delete job;
  return done;
}

std::pair<std::string, std::vector<uint8_t>> GfxDiscTest::TexelEntry(const GfxTool::ImageFiles& image) {
  return {GfxTool::TexelFileName(image.header.checksum), image.texels};
}

std::vector<Spt::Ref<Gfx::Image>>& GfxDiscTest::Registry() {
  static std::vector<Spt::Ref<Gfx::Image>> registry;
  return registry;
}

Plat::Test::GxRecord GfxDiscTest::TakeDrawn() {
  Plat::Gx::DisableBreakPt();
  return Plat::Test::TakeGxRecord();
}

Gfx::Image* GfxDiscTest::find_image(checksum32 checksum) {
  for (const Spt::Ref<Gfx::Image>& image : Registry()) {
    // Linear search in which the first image with the checksum wins; the pointer returned stays
    // valid while the registry holds its reference.
    if (image->GetChecksum() == checksum) return image.Get();
  }
  return nullptr;
}

void GfxDiscTest::add_image(Gfx::Image* image) {
  // Counts every call, so a test can check how many images the 2D manager handed over.
  ++added_images_;
  Registry().push_back(image);
}

}  // namespace Support
