// checksum32 throughput against zlib's crc32, the same CRC without the case folding, on
// short identifier-sized names and on one large buffer.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/crc.h"

namespace {

// Every name is exactly 16 characters, so both checksums hash 16 bytes and SetBytesProcessed
// counts 16 per iteration.
constexpr size_t kNameLength = 16;
constexpr size_t kNameCount = 1024;
// 1,048,576 bytes.
constexpr size_t kLargeSize = 1 << 20;

// Mixed-case identifier text, so the folding has work to do.
std::string make_text(size_t length, uint32_t seed) {
  // sizeof counts the terminating NUL, so subtracting 1 keeps it from being picked; a picked NUL
  // would end the text early for the c_str()-based checksums.
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_/.";
  std::mt19937 random(seed);
  std::string text(length, ' ');
  for (char& c : text) {
    c = kAlphabet[random() % (sizeof(kAlphabet) - 1)];
  }
  return text;
}

const std::vector<std::string>& names() {
  // Built on first use from seeds 0 to 1023, so the names are the same every run, and the first
  // call comes before any timed loop.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> made;
    for (size_t i = 0; i < kNameCount; ++i) {
      made.push_back(make_text(kNameLength, static_cast<uint32_t>(i)));
    }
    return made;
  }();
  return all;
}

const std::string& large_text() {
  static const std::string text = make_text(kLargeSize, 99);
  return text;
}

void BM_Checksum32_Names16(benchmark::State& state) {
  const auto& all = names();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc::GenerateCRCFromString(all[i].c_str()));
    // Wraps at 1024 so the names cycle.
    i = (i + 1) % kNameCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNameLength));
}

void BM_ZlibCrc32_Names16(benchmark::State& state) {
  const auto& all = names();
  size_t i = 0;
  for (auto _ : state) {
    // zlib is given the length, while GenerateCRCFromString gets only a pointer, so its times
    // include finding the end of the text.
    const auto* bytes = reinterpret_cast<const Bytef*>(all[i].data());
    benchmark::DoNotOptimize(crc32(0, bytes, kNameLength));
    i = (i + 1) % kNameCount;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kNameLength));
}

void BM_Checksum32_1MiB(benchmark::State& state) {
  const std::string& text = large_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc::GenerateCRCFromString(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

void BM_CaseChecksum32_1MiB(benchmark::State& state) {
  const std::string& text = large_text();
  for (auto _ : state) {
    // The case-variant checksum over the same text as BM_Checksum32_1MiB.
    benchmark::DoNotOptimize(Crc::GenerateCaseCRCFromString(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

void BM_ZlibCrc32_1MiB(benchmark::State& state) {
  const std::string& text = large_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(text.data()), kLargeSize));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

}  // namespace

BENCHMARK(BM_Checksum32_Names16);
BENCHMARK(BM_ZlibCrc32_Names16);
BENCHMARK(BM_Checksum32_1MiB);
BENCHMARK(BM_CaseChecksum32_1MiB);
BENCHMARK(BM_ZlibCrc32_1MiB);

BENCHMARK_MAIN();
