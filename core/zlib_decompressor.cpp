#include "core/zlib_decompressor.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

namespace Wad {

namespace {

voidpf s_zlib_alloc(voidpf /*opaque*/, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return Mem::Alloc(size_t{items} * size);
}

void s_zlib_free(voidpf /*opaque*/, voidpf block) { Mem::Free(block); }

uintptr_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Whether the unread input lies in the output still to be written, where the next inflate
// could overwrite input it has not read yet.
bool input_in_output(const z_stream& stream, uint32_t remaining) {
  const uintptr_t in = address_of(stream.next_in);
  const uintptr_t out = address_of(stream.next_out);
  return out <= in && in - out < remaining;
}

}  // namespace

int ZDecomp::Decompress(const void* source, int source_size, void* destination,
                        int destination_size) {
  if (source == nullptr || destination == nullptr || source_size <= 0 || destination_size <= 0) {
    return 0;
  }
  const uintptr_t from = address_of(source);
  const uintptr_t to = address_of(destination);
  if (to >= from && to - from < static_cast<uint32_t>(source_size)) return 0;

  z_stream stream{};
  stream.zalloc = &s_zlib_alloc;
  stream.zfree = &s_zlib_free;
  stream.opaque = Z_NULL;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  stream.avail_in = static_cast<uInt>(source_size);
  stream.next_out = static_cast<Bytef*>(destination);
  if (inflateInit(&stream) != Z_OK) return 0;

  // Where the last input goes once the output closes in on it.
  Bytef tail[kStackTailSize];
  Bytef* heap_copy = nullptr;
  uint32_t total = 0;
  uint32_t remaining = static_cast<uint32_t>(destination_size);
  for (;;) {
    uint32_t allowed = remaining;
    if (input_in_output(stream, remaining)) {
      if (stream.avail_in <= static_cast<uInt>(kStackTailSize)) {
        std::memcpy(tail, stream.next_in, stream.avail_in);
        stream.next_in = tail;
      } else {
        const uint32_t gap =
            static_cast<uint32_t>(address_of(stream.next_in) - address_of(stream.next_out));
        if (gap < static_cast<uint32_t>(kHeapCopyGap)) {
          // Out of harm's way the input lets this call use the whole remaining output.
          heap_copy = static_cast<Bytef*>(Mem::Alloc(stream.avail_in));
          if (heap_copy == nullptr) break;
          std::memcpy(heap_copy, stream.next_in, stream.avail_in);
          stream.next_in = heap_copy;
        } else {
          allowed = gap;
        }
      }
    }
    stream.avail_out = allowed;
    const int result = inflate(&stream, Z_NO_FLUSH);
    const uint32_t produced = allowed - stream.avail_out;
    total += produced;
    remaining -= produced;
    if (result != Z_OK) break;
  }
  inflateEnd(&stream);
  Mem::Free(heap_copy);
  return static_cast<int>(total);
}

Decompressor* CreateZLibDecompressor() { return new ZDecomp; }

}  // namespace Wad
