// Loading a 20 MiB compressible archive whole, inflated in place in its one block, against
// zlib's own uncompress into a separate buffer, and against reading the archive's bytes
// alone, all through the same disc stand-in and file layers (timed by the clock: the reads run
// on the file and drive threads). The in-memory pair isolates the inflate: the in-place
// decompressor and its tail copies against uncompress.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/async_file.h"
#include "core/filesys.h"
#include "core/mem.h"
#include "core/wad_format.h"
#include "core/wad_loader.h"
#include "core/zlib_decompressor.h"
#include "platform/dvd.h"
#include "platform/os.h"
#include "tools/lib/wad_writer.h"

namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

constexpr size_t kEntrySize = 1 << 20;
constexpr int kEntries = 20;
constexpr const char* kArchive = "big.wad";

// Text-like data: words from a small vocabulary, about 4:1 under zlib.
Blob compressible_entry(uint32_t seed) {
  static const char* const kWords[] = {"chop ",  "dice ",  "stir ", "flip ",  "pour ",  "toss ",
                                       "plate ", "serve ", "tip ",  "order ", "table ", "rudo "};
  std::mt19937 random(seed);
  Blob bytes;
  bytes.reserve(kEntrySize);
  while (bytes.size() < kEntrySize) {
    const char* word = kWords[random() % std::size(kWords)];
    for (const char* c = word; *c != '\0' && bytes.size() < kEntrySize; ++c)
      bytes.push_back(static_cast<uint8_t>(*c));
    if (random() % 16 == 0 && bytes.size() < kEntrySize)
      bytes.push_back(static_cast<uint8_t>(random()));
  }
  return bytes;
}

// The disc, the file layers and a memory manager large enough for the archive, made once.
struct Environment {
  Environment() {
    char pattern[] = "/tmp/ruko-bench-disc-XXXXXX";
    folder = mkdtemp(pattern);
    WadTool::ArchiveWriter writer;
    for (int i = 0; i < kEntries; ++i) {
      writer.Add("entry" + std::to_string(i) + ".bin",
                 compressible_entry(static_cast<uint32_t>(i)));
    }
    WadTool::ArchiveWriter::Options options;
    options.alignment = 32;
    options.compression = WadTool::ArchiveWriter::Compression::kWhenSmaller;
    archive = writer.Write(options);
    std::ofstream(folder / kArchive, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    directory_end = Wad::DirectoryEnd(kEntries);
    unpacked = Bytes::LoadBE32(archive.data() + Wad::kOffsetUnpackedSize);
    stored = Bytes::LoadBE32(archive.data() + Wad::kOffsetStoredSize);

    Mem::Settings settings;
    settings.main_size = 96u << 20;
    settings.debug_size = 4096;
    settings.alignment = 32;
    Mem::Manager::Setup(&settings);
    Plat::Dvd::Init();
    Plat::Dvd::Mount(folder.c_str());
    File::NativeSystem::Setup(false, 0);
    File::Manager::Setup(File::g_NativeSystem);
    File::AsyncManager::Setup();
  }
  ~Environment() {
    File::AsyncManager::Shutdown();
    File::Manager::Shutdown();
    File::NativeSystem::Shutdown();
    Mem::Manager::Shutdown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  fs::path folder;
  Blob archive;
  uint32_t directory_end = 0;
  uint32_t unpacked = 0;
  uint32_t stored = 0;
};

Environment* g_environment = nullptr;

Environment& environment() { return *g_environment; }

// Opens the archive as a loader does and reads `size` bytes from `offset` into `buffer`.
bool read_archive(void* buffer, uint32_t offset, uint32_t size) {
  File::Stream* stream =
      File::g_Manager->GetFileSystem()->OpenFile(kArchive, File::kModeArchiveRead);
  if (stream == nullptr) return false;
  stream->Seek(offset, File::Stream::kBaseStart);
  File::Job* job = File::g_ManagerAsync->Read(stream, buffer, 1, size, nullptr, nullptr);
  while (!job->IsFinished()) Async::Sleep(1);
  const bool complete = job->GetContext().items_read == size;
  delete job;
  delete stream;
  return complete;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * environment().unpacked);
}

void BM_LoadArchiveWhole_InPlace(benchmark::State& state) {
  Environment& env = environment();
  Wad::ZDecomp zlib;
  for (auto _ : state) {
    Wad::WADLoader loader(nullptr, Mem::heap_main_front, Mem::heap_main_front, 0);
    loader.SetDecompressors(&zlib, nullptr);
    if (!loader.OpenWAD(kArchive, true)) state.SkipWithError("the archive did not load");
    benchmark::DoNotOptimize(loader.GetData(0));
  }
  set_bytes(state);
  (void)env;
}

void BM_ReadAndUncompress_SeparateBuffer(benchmark::State& state) {
  Environment& env = environment();
  Blob source(env.stored);
  Blob destination(env.unpacked);
  for (auto _ : state) {
    if (!read_archive(source.data(), env.directory_end, env.stored)) state.SkipWithError("no read");
    uLongf size = env.unpacked;
    if (uncompress(destination.data(), &size, source.data(), env.stored) != Z_OK) {
      state.SkipWithError("zlib refused the stream");
    }
    benchmark::DoNotOptimize(destination.data());
  }
  set_bytes(state);
}

void BM_ReadArchiveBytesOnly(benchmark::State& state) {
  Environment& env = environment();
  Blob bytes(env.archive.size());
  for (auto _ : state) {
    if (!read_archive(bytes.data(), 0, static_cast<uint32_t>(bytes.size())))
      state.SkipWithError("no read");
    benchmark::DoNotOptimize(bytes.data());
  }
  set_bytes(state);
}

// The inflate alone, from memory: in place at the tail of the block against uncompress.
void BM_Inflate_InPlace(benchmark::State& state) {
  Environment& env = environment();
  const uint8_t* stream = env.archive.data() + env.directory_end;
  Blob block(env.unpacked);
  uint8_t* tail = block.data() + env.unpacked - env.stored;
  Wad::ZDecomp zlib;
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(stream, stream + env.stored, tail);
    state.ResumeTiming();
    if (zlib.Decompress(tail, static_cast<int>(env.stored), block.data(),
                        static_cast<int>(env.unpacked)) != static_cast<int>(env.unpacked)) {
      state.SkipWithError("short inflate");
    }
    benchmark::DoNotOptimize(block.data());
  }
  set_bytes(state);
}

void BM_Inflate_ZlibUncompress(benchmark::State& state) {
  Environment& env = environment();
  const uint8_t* stream = env.archive.data() + env.directory_end;
  Blob destination(env.unpacked);
  for (auto _ : state) {
    uLongf size = env.unpacked;
    if (uncompress(destination.data(), &size, stream, env.stored) != Z_OK) {
      state.SkipWithError("zlib refused the stream");
    }
    benchmark::DoNotOptimize(destination.data());
  }
  set_bytes(state);
}

BENCHMARK(BM_LoadArchiveWhole_InPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndUncompress_SeparateBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadArchiveBytesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Inflate_InPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace

// The environment is taken down before the program ends, while the worker threads still
// run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_environment = new Environment;
  benchmark::RunSpecifiedBenchmarks();
  delete g_environment;
  benchmark::Shutdown();
  return 0;
}
