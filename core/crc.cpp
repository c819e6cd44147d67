#include "core/crc.h"

#include <cstring>

#include "core/bytes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Crc {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;

// The portable path takes sixteen bytes a step ("slicing"): slice k's table gives the CRC
// contribution of a byte followed by k zero bytes, so the sixteen lookups of a step are
// independent of each other. The case folding of twelve of the sixteen bytes lives in
// folded copies of those tables.
constexpr int kSlices = 16;

using Table = std::array<uint32_t, 256>;

constexpr Table make_byte_table() {
  Table table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0u);
    }
    table[i] = crc;
  }
  return table;
}

constexpr uint8_t fold_case(uint8_t byte) {
  return static_cast<uint8_t>(byte - 'A') < 26 ? static_cast<uint8_t>(byte + 0x20) : byte;
}

// Folds the A to Z bytes of a word to lower case, all bytes at once. Per byte, with its top
// bit cleared, adding 0x3F sets the top bit from 'A' up and adding 0x25 from '[' up; neither
// sum carries into the next byte. Bytes with their own top bit set are left alone.
constexpr uint32_t fold_case_word(uint32_t word) {
  const uint32_t low7 = word & 0x7F7F7F7Fu;
  const uint32_t from_a = low7 + 0x3F3F3F3Fu;
  const uint32_t past_z = low7 + 0x25252525u;
  const uint32_t upper = from_a & ~past_z & ~word & 0x80808080u;
  return word | (upper >> 2);
}

struct SliceTables {
  // plain[k][b]: contribution of byte b followed by k zero bytes.
  Table plain[kSlices];
  // folded[k][b] = plain[k][fold_case(b)], for the bytes of a step that meet no CRC bits.
  Table folded[kSlices - 4];
};

constexpr SliceTables make_slice_tables() {
  SliceTables tables{};
  tables.plain[0] = make_byte_table();
  for (int k = 1; k < kSlices; ++k) {
    for (int b = 0; b < 256; ++b) {
      const uint32_t previous = tables.plain[k - 1][b];
      tables.plain[k][b] = (previous >> 8) ^ tables.plain[0][previous & 0xFF];
    }
  }
  for (int k = 0; k < kSlices - 4; ++k) {
    for (int b = 0; b < 256; ++b) {
      tables.folded[k][b] = tables.plain[k][fold_case(static_cast<uint8_t>(b))];
    }
  }
  return tables;
}

constexpr SliceTables kSliceTables = make_slice_tables();

// One slicing step over sixteen bytes.
template <bool kFold>
inline uint32_t checksum_step(uint32_t crc, const uint8_t* p) {
  const Table* t = kSliceTables.plain;
  const Table* late = kFold ? kSliceTables.folded : kSliceTables.plain;
  // The first four bytes meet the CRC, so their folding cannot live in a table.
  uint32_t first = Bytes::LoadLE32(p);
  if constexpr (kFold) {
    first = fold_case_word(first);
  }
  const uint32_t x = crc ^ first;
  return t[15][x & 0xFF] ^ t[14][(x >> 8) & 0xFF] ^ t[13][(x >> 16) & 0xFF] ^ t[12][x >> 24] ^
         late[11][p[4]] ^ late[10][p[5]] ^ late[9][p[6]] ^ late[8][p[7]] ^ late[7][p[8]] ^
         late[6][p[9]] ^ late[5][p[10]] ^ late[4][p[11]] ^ late[3][p[12]] ^ late[2][p[13]] ^
         late[1][p[14]] ^ late[0][p[15]];
}

#if defined(__x86_64__)

// Product of two polynomials modulo the CRC polynomial, in the reflected bit order
// (0x80000000 is 1, 0x40000000 is x).
constexpr uint32_t multiply_mod_p(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (a & bit) {
      product ^= b;
    }
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^n modulo the polynomial, shifted as carry-less multiplication of reflected operands
// wants it.
constexpr uint64_t fold_constant(int n) {
  uint32_t power = 0x80000000u;
  for (int i = 0; i < n; ++i) {
    power = multiply_mod_p(power, 0x40000000u);
  }
  return uint64_t{power} << 1;
}

// Long texts on x86-64 hosts with carry-less multiplication: four 16-byte lanes are folded
// forward 64 bytes at a time, then into one lane, whose 16 bytes give the same CRC as
// everything before them.
constexpr size_t kFoldMinimum = 64;
constexpr uint64_t kBy64Low = fold_constant(4 * 128 + 32);
constexpr uint64_t kBy64High = fold_constant(4 * 128 - 32);
constexpr uint64_t kBy16Low = fold_constant(128 + 32);
constexpr uint64_t kBy16High = fold_constant(128 - 32);

__attribute__((target("pclmul"))) inline __m128i fold_lane(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                       _mm_clmulepi64_si128(lane, constants, 0x11));
}

template <bool kFold>
__attribute__((target("pclmul"))) inline __m128i load_lane(const uint8_t* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (!kFold) {
    return bytes;
  }
  // Signed compares: bytes from 0x80 up are negative and never count as capitals.
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
  return _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

// Consumes a multiple of 16 bytes (at least 64) and returns the CRC so far; the caller
// finishes the tail.
template <bool kFold>
__attribute__((target("pclmul"))) uint32_t checksum_folded(uint32_t crc, const uint8_t*& p,
                                                           size_t& length) {
  const __m128i by_64 =
      _mm_set_epi64x(static_cast<long long>(kBy64High), static_cast<long long>(kBy64Low));
  const __m128i by_16 =
      _mm_set_epi64x(static_cast<long long>(kBy16High), static_cast<long long>(kBy16Low));
  // Starting from `crc` equals starting from 0 with `crc` added into the first four bytes.
  __m128i lanes[4];
  for (int i = 0; i < 4; ++i) {
    lanes[i] = load_lane<kFold>(p + 16 * i);
  }
  lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    for (int i = 0; i < 4; ++i) {
      lanes[i] = _mm_xor_si128(fold_lane(lanes[i], by_64), load_lane<kFold>(p + 16 * i));
    }
  }
  __m128i lane = lanes[0];
  for (int i = 1; i < 4; ++i) {
    lane = _mm_xor_si128(fold_lane(lane, by_16), lanes[i]);
  }
  for (; length >= 16; p += 16, length -= 16) {
    lane = _mm_xor_si128(fold_lane(lane, by_16), load_lane<kFold>(p));
  }
  uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), lane);
  return checksum_step<false>(0, rest);
}

// Checksums may be taken by static constructors, so the CPU probe may not have run yet.
bool can_fold() {
  static const bool s_can_fold = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return s_can_fold;
}

#endif

template <bool kFold>
uint32_t checksum_bytes(uint32_t crc, const uint8_t* p, size_t length) {
#if defined(__x86_64__)
  if (length >= kFoldMinimum && can_fold()) {
    crc = checksum_folded<kFold>(crc, p, length);
  }
#endif
  for (; length >= kSlices; length -= kSlices, p += kSlices) {
    crc = checksum_step<kFold>(crc, p);
  }
  for (; length != 0; --length, ++p) {
    const uint8_t byte = kFold ? fold_case(*p) : *p;
    crc = (crc >> 8) ^ kSliceTables.plain[0][(crc ^ byte) & 0xFF];
  }
  return crc;
}

}  // namespace

constexpr std::array<uint32_t, 256> s_CRCTable = kSliceTables.plain[0];

checksum32 GenerateCRCFromString(const char* text, checksum32 initial) {
  if (text == nullptr) {
    return initial;
  }
  return checksum_bytes<true>(initial, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

checksum32 GenerateCRCFromBytes(const void* bytes, size_t length, checksum32 initial) {
  return checksum_bytes<false>(initial, static_cast<const uint8_t*>(bytes), length);
}

checksum32 GenerateCaseCRCFromString(const char* text, checksum32 initial) {
  if (text == nullptr) {
    return initial;
  }
  return checksum_bytes<false>(initial, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

}  // namespace Crc
