/*
 * Encodes and decodes archive values in the positional binary block format, plus the pointer tags
 * of console binary streams. Writers turn each value into little-endian bytes with store_value and
 * push them to the output data stream. Readers pull bytes through readBytes and turn them back
 * into values with load_value. Strings travel as an int16 length followed by their characters.
 * Generator and parser each keep a table of type names, indexed in order of first appearance, so a
 * type name crosses the stream once and is later referred to by index. Both sides must add names
 * in the same order for these indices to agree.
 */
#include "motion/block_formatter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/bytes.h"
#include "motion/console.h"

namespace ZiDivu {
namespace {

// The largest int16, so every accepted length fits the short length field.
constexpr int32_t longestString = 32767;

// A value's bytes in the stream: little-endian whatever the host.
template <class T>
void store_value(uint8_t* out, T value) {
  // A bool always takes one byte, 0 or 1, whatever its size on the host.
  if constexpr (std::is_same_v<T, bool>) {
    out[0] = value ? 1 : 0;
  } else if constexpr (std::is_same_v<T, float>) {
    Bytes::StoreLEF32(out, value);
  } else if constexpr (std::is_same_v<T, double>) {
    Bytes::StoreLEF64(out, value);
  } else if constexpr (sizeof(T) == 1) {
    out[0] = static_cast<uint8_t>(value);
  } else if constexpr (sizeof(T) == 2) {
    Bytes::StoreLE16(out, static_cast<uint16_t>(value));
  } else {
    // Only 1-, 2- and 4-byte types reach this point; the 8-byte and long double overloads go to
    // the no_form functions instead.
    static_assert(sizeof(T) == 4);
    Bytes::StoreLE32(out, static_cast<uint32_t>(value));
  }
}

template <class T>
T load_value(const uint8_t* in) {
  if constexpr (std::is_same_v<T, bool>) {
    return in[0] != 0;  // any other byte than 0 is true: never an invalid bool
  } else if constexpr (std::is_same_v<T, float>) {
    return Bytes::LoadLEF32(in);
  } else if constexpr (std::is_same_v<T, double>) {
    return Bytes::LoadLEF64(in);
  } else if constexpr (sizeof(T) == 1) {
    return static_cast<T>(in[0]);
  } else if constexpr (sizeof(T) == 2) {
    // Casting back to T restores the sign under two's-complement conversion, so FE FF read as a
    // short gives -2.
    return static_cast<T>(Bytes::LoadLE16(in));
  } else {
    static_assert(sizeof(T) == 4);
    return static_cast<T>(Bytes::LoadLE32(in));
  }
}

// 64-bit integers and long double have no form in the stream: a programming error.
[[noreturn]] void no_form_to_stream(const char* type) {
  // raiseError halts the program, which keeps the [[noreturn]] promise.
  raiseError("uniEnd", 0, "toUni: Implement case %s", type);
}
[[noreturn]] void no_form_from_stream(const char* type) {
  raiseError("uniEnd", 0, "toHost: Implement case %s", type);
}

}  // namespace

// ---- writing ----------------------------------------------------------------------------

template <class T>
bool blockGenerator::write_values(iterator<T>& values) {
  outputDataStream* out = getDataStream();
  // A latched failure, a missing stream or a negative count fails before any byte is written.
  if (failed() || out == nullptr || values.getCount() < 0) return fail();
  if (values.contiguous()) {
    // One block per field: encoded in batches, the caller's values left untouched.
    const T* next = values.done() ? nullptr : &*values;
    size_t left = values.done() ? 0 : static_cast<size_t>(values.getCount());
    uint8_t batch[1024];
    // The number of values per batch: 256 for int, 128 for double. For example, 600 ints go out as
    // batches of 256, 256 and 88.
    constexpr size_t per_batch = sizeof batch / sizeof(T);
    while (left > 0) {
      const size_t count = std::min(left, per_batch);
      for (size_t i = 0; i < count; ++i) store_value<T>(batch + i * sizeof(T), next[i]);
      // A failed write ends the call, and later batches are not written.
      if (!out->writeCopy(batch, count * sizeof(T))) return false;
      next += count;
      left -= count;
    }
    return true;
  }
  // A non-contiguous iterator is encoded one element at a time and is advanced as it goes.
  for (; !values.done(); ++values) {
    uint8_t bytes[sizeof(T)];
    store_value<T>(bytes, *values);
    if (!out->writeCopy(bytes, sizeof bytes)) return false;
  }
  return true;
}

bool blockGenerator::writeByte(uint8_t value) {
  // The single value is wrapped in a one-element iterator so it uses the same encoding as an
  // array.
  arrayIterator<unsigned char> one(&value, 1);
  return write_values(one);
}

bool blockGenerator::writeInt32(int32_t value) {
  arrayIterator<int> one(&value, 1);
  return write_values(one);
}

bool blockGenerator::writeSizeAndString(const char* text) {
  const size_t length = std::strlen(text);
  // An over-long text fails before its length is written, so the stream gets no partial string.
  if (length > longestString) return fail();
  short size = static_cast<short>(length);
  arrayIterator<short> one(&size, 1);
  if (!write_values(one)) return false;
  // Only the characters are written, with no terminating zero; the length field tells the reader
  // where the string ends.
  return getDataStream()->writeCopy(text, length);
}

bool blockGenerator::persistBasicType(iterator<sstring>& values) {
  for (; !values.done(); ++values) {
    if (!writeSizeAndString((*values).c_str())) return false;
  }
  // An empty iterator still reports a failure latched earlier.
  return !failed();
}

bool blockGenerator::persistBasicType(iterator<bool>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<char>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<signed char>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<unsigned char>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<short>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<unsigned short>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<int>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<unsigned int>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<float>& v) { return write_values(v); }
bool blockGenerator::persistBasicType(iterator<double>& v) { return write_values(v); }
// These overloads never return, because the stream has no form for 64-bit values.
bool blockGenerator::persistBasicType(iterator<long long>&) { no_form_to_stream("long long"); }
bool blockGenerator::persistBasicType(iterator<unsigned long long>&) {
  no_form_to_stream("unsigned long long");
}
bool blockGenerator::persistBasicType(iterator<long double>&) {
  no_form_to_stream("long double");
}

bool consoleBinaryGenerator::beginBlock(int32_t typeIndex, int32_t /*nameIndex*/,
                                        int32_t& /*count*/, bool withType) {
  // A block without a type writes nothing.
  if (!withType) return !failed();
  const char* type_name = typeTable().getName(typeIndex);
  if (type_name == nullptr) return fail();
  // The table size before the add. An index equal to it marks a name new to the table, so its text
  // follows the index. A repeated type writes just the tag 1 and its index.
  const int32_t known = stream_names_.getSize();
  const int32_t stream_index = stream_names_.add(type_name);
  if (stream_index < 0) return fail();
  if (!writeByte(1) || !writeInt32(stream_index)) return false;
  if (stream_index == known && !writeSizeAndString(type_name)) return false;
  return true;
}

bool consoleBinaryGenerator::pointerReference(int32_t typeIndex, int32_t /*nameIndex*/,
                                              int32_t& id) {
  // Tag 0, then the type index and the id; the id is -1 for a null pointer.
  return writeByte(0) && writeInt32(typeIndex) && writeInt32(id);
}

// ---- reading ----------------------------------------------------------------------------

blockParser::~blockParser() {
  // stream_names_ refers to these buffers, so they are freed only when the parser goes.
  for (char* name : names_read_) heapDeleteArray(name);
}

bool blockParser::readBytes(void* destination, size_t n) {
  inputDataStream* in = getDataStream();
  if (in == nullptr) {
    // With no stream, the destination is zeroed so the caller never reads stale bytes.
    std::memset(destination, 0, n);
    return fail();
  }
  return in->readCopy(destination, n);
}

template <class T>
bool blockParser::read_values(iterator<T>& values) {
  if (values.getCount() < 0) return fail();
  if (values.contiguous()) {
    // An empty array reads nothing and reports the current state.
    if (values.done()) return !failed();
    // One block per field, decoded in place. Every element is rewritten, so none keeps raw
    // bytes that are not a valid value; a failed read leaves them all zero.
    T* first = &*values;
    const size_t count = static_cast<size_t>(values.getCount());
    // The raw bytes land straight in the caller's array. Each element's bytes are then copied out
    // before it is rewritten, because load_value would otherwise read the storage it is
    // overwriting.
    const bool ok = readBytes(first, count * sizeof(T));
    for (size_t i = 0; i < count; ++i) {
      uint8_t bytes[sizeof(T)];
      std::memcpy(bytes, first + i, sizeof(T));
      // On a failed read, every element becomes T{}, not a partly decoded value.
      first[i] = ok ? load_value<T>(bytes) : T{};
    }
    return ok;
  }
  bool ok = true;
  for (; !values.done(); ++values) {
    uint8_t bytes[sizeof(T)];
    // readBytes still runs after a failure, so the stream keeps advancing. Every element after the
    // first failure becomes T{}.
    ok = readBytes(bytes, sizeof bytes) && ok;
    *values = ok ? load_value<T>(bytes) : T{};
  }
  return ok;
}

bool blockParser::readByte(uint8_t& value) {
  arrayIterator<unsigned char> one(&value, 1);
  return read_values(one);
}

bool blockParser::readInt32(int32_t& value) {
  arrayIterator<int> one(&value, 1);
  return read_values(one);
}

bool blockParser::readSizeAndString(sstring& text) {
  short size = 0;
  arrayIterator<short> one(&size, 1);
  if (!read_values(one)) return false;
  // A negative length from the stream, or a resize the string cannot make, fails the read and
  // leaves the text empty.
  if (size < 0 || !text.resize(static_cast<size_t>(size))) {
    text.clear();
    return fail();
  }
  // A zero length needs no read.
  if (size == 0 || readBytes(text.data(), static_cast<size_t>(size))) return true;
  text.clear();
  return false;
}

bool blockParser::persistBasicType(iterator<sstring>& values) {
  bool ok = true;
  // Every string is read even after one fails; the result is false if any read failed.
  for (; !values.done(); ++values) ok = readSizeAndString(*values) && ok;
  return ok;
}

bool blockParser::persistBasicType(iterator<bool>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<char>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<signed char>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<unsigned char>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<short>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<unsigned short>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<int>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<unsigned int>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<float>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<double>& v) { return read_values(v); }
bool blockParser::persistBasicType(iterator<long long>&) { no_form_from_stream("long long"); }
bool blockParser::persistBasicType(iterator<unsigned long long>&) {
  no_form_from_stream("unsigned long long");
}
bool blockParser::persistBasicType(iterator<long double>&) {
  no_form_from_stream("long double");
}

const char* blockParser::streamTypeName(int32_t streamIndex) {
  if (const char* known = stream_names_.getName(streamIndex)) return known;
  // A writer numbers new names in order: a new name has the next index.
  if (streamIndex != stream_names_.getSize()) {
    fail();
    return nullptr;
  }
  sstring name;
  // An empty type name is rejected.
  if (!readSizeAndString(name) || name.empty()) {
    fail();
    return nullptr;
  }
  // The name is copied to the heap because the local sstring dies on return, and stream_names_
  // keeps only the pointer.
  char* kept = heapNewArray<char>(static_cast<uint32_t>(name.length() + 1));
  if (kept == nullptr || !names_read_.push(kept)) {
    // The push failed, so names_read_ does not own kept and it is freed here.
    heapDeleteArray(kept);
    fail();
    return nullptr;
  }
  std::memcpy(kept, name.c_str(), name.length() + 1);
  // The table must give the name the index the stream used; otherwise later indices would point to
  // the wrong types.
  if (stream_names_.add(kept) != streamIndex) {
    fail();
    return nullptr;
  }
  return kept;
}

bool consoleBinaryParser::pointerReference(int32_t /*typeIndex*/, int32_t /*nameIndex*/,
                                           int32_t& id) {
  if (read_pointer(id)) return true;
  // Any failure leaves id at -1 for the caller.
  id = -1;
  return false;
}

bool consoleBinaryParser::read_pointer(int32_t& id) {
  id = -1;
  uint8_t tag = 0;
  if (!readByte(tag)) return false;
  if (tag == 0) {
    int32_t ignored_type = 0;
    // The type index is read only to consume it; the id may be -1, for a null pointer.
    return readInt32(ignored_type) && readInt32(id);
  }
  // The writer tags only references (0) and new objects (1).
  if (tag != 1) return fail();
  int32_t stream_index = 0;
  if (!readInt32(stream_index)) return false;
  const char* type_name = streamTypeName(stream_index);
  if (type_name == nullptr) return false;
  // The loader makes an object of the named type and sets id; without a loader, the read fails.
  if (loader_ == nullptr || !loader_->loadStreamObject(type_name, id)) return fail();
  return !failed();
}

}  // namespace ZiDivu
