/*
 * Implements the reader's basic reads over one stream. Every field goes through read, which sets
 * the failure flag on a short read and zero-fills its output, so a caller can read a whole record
 * and check Ok once. After the first failure no further bytes are taken from the stream.
 */
#include "obj/terrain_reader.h"

#include <cstring>

#include "core/bytes.h"

namespace Obj {

bool TerrainReader::read(void* out, size_t size) {
  if (ok_ && stream_.Read(static_cast<char*>(out), 1, static_cast<int>(size)) == static_cast<int>(size)) return true;
  ok_ = false;
  std::memset(out, 0, size);
  return false;
}

uint8_t TerrainReader::U8() {
  uint8_t value = 0;
  read(&value, 1);
  return value;
}

uint32_t TerrainReader::U32() {
  uint8_t bytes[4];
  read(bytes, sizeof bytes);
  return Bytes::LoadBE32(bytes);
}

float TerrainReader::F32() {
  uint8_t bytes[4];
  read(bytes, sizeof bytes);
  return Bytes::LoadBEF32(bytes);
}

void TerrainReader::F32s(float* out, int count) {
  for (int index = 0; index < count; ++index) out[index] = F32();
}

void TerrainReader::String(char (&text)[kMaxString + 1]) {
  text[0] = '\0';
  const uint8_t length = U8();
  if (!ok_) return;
  // The length counts the terminator, so zero is malformed; at most 255 it fits text with a byte
  // to spare. Example: length 4 must read "abc" followed by its zero.
  if (length == 0 || !read(text, length) || text[length - 1] != '\0') {
    ok_ = false;
    text[0] = '\0';
  }
}

bool TerrainReader::CheckCount(int32_t count) {
  if (!ok_) return false;
  const uint32_t length = stream_.GetLength();
  const uint32_t position = stream_.Tell();
  // A position past the length counts as nothing left rather than wrapping to a huge unsigned
  // value.
  const uint32_t left = position <= length ? length - position : 0;
  if (count > 0 && static_cast<uint32_t>(count) > left) ok_ = false;
  return ok_;
}

}  // namespace Obj
