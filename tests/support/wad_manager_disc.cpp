/*
 * Starts the archive manager over the native file system for each test and installs it as the file
 * manager's system. TearDown undoes these steps in reverse order. The helpers write archives to
 * the test disc and run the manager's asynchronous load and open jobs to the end. They also read
 * files back through either GetFile or OpenFile, so a test can compare both paths.
 */
#include "tests/support/wad_manager_disc.h"

#include "core/async.h"
#include "core/filesys.h"
#include "core/mem.h"

namespace Support {

void WadManagerTest::SetUp() {
  ArchiveDiscTest::SetUp();
  zlib_ = std::make_unique<Wad::ZDecomp>();
  // An ASSERT in SetUp returns early on failure, so the decompressors are never set on a missing
  // manager.
  ASSERT_NE(Wad::Manager::Setup(File::g_NativeSystem), nullptr);
  Wad::g_Manager->SetDecompressors(zlib_.get(), nullptr);
  File::g_Manager->SetFileSystem(Wad::g_Manager);
}

void WadManagerTest::TearDown() {
  // The native system goes back in before the manager shuts down, so file requests are not routed
  // to a manager that is gone.
  File::g_Manager->SetFileSystem(File::g_NativeSystem);
  Wad::Manager::Shutdown();
  zlib_.reset();
  ArchiveDiscTest::TearDown();
}

void WadManagerTest::WriteArchive(const std::string& path,
                                  const std::vector<std::pair<std::string, std::string>>& files,
                                  const WadOptions& options) {
  std::vector<WadEntry> entries;
  for (const auto& [name, text] : files) entries.push_back({name, {text.begin(), text.end()}});
  disc_.Write(path, WadArchive(entries, options));
}

Wad::Job::State WadManagerTest::Wait(Wad::Job* job) {
  EXPECT_NE(job, nullptr);
  // A null job records a failure and is reported as failed.
  if (job == nullptr) return Wad::Job::kFailed;
  while (!job->IsFinished()) Async::Sleep(1);
  const Wad::Job::State state = job->GetState();
  // Wait owns the job: the caller must not touch the pointer afterwards.
  delete job;
  return state;
}

Wad::Job::State WadManagerTest::Load(const char* name) {
  return Wait(Wad::g_Manager->LoadWAD(name, nullptr, nullptr, Mem::heap_main_front,
                                      Mem::heap_main_front, 0));
}

Wad::Job::State WadManagerTest::Open(const char* name) {
  return Wait(Wad::g_Manager->OpenWAD(name, nullptr, nullptr, Mem::heap_main_front,
                                      Mem::heap_main_front));
}

std::string WadManagerTest::Text(const char* name) {
  Wad::FileDataRef file = Wad::g_Manager->GetFile(name, 1, 0);
  // "(none)" tells a missing file apart from one that was found but has no data, which gives "".
  if (!file) return "(none)";
  return file->Data() != nullptr ? std::string(file->Data(), static_cast<size_t>(file->Size()))
                                 : std::string();
}

std::string WadManagerTest::StreamText(const char* path, uint32_t mode) {
  std::unique_ptr<File::Stream> stream(Wad::g_Manager->OpenFile(path, mode));
  if (stream == nullptr) return "(none)";
  std::string text(stream->GetLength(), '\0');
  const int got = stream->Read(text.data(), static_cast<int>(text.size()), 1);
  // A short read shrinks the text to what was read; a zero or negative result gives an empty
  // string.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

}  // namespace Support
