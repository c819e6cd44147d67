#pragma once
// The binary block format of archive streams. Positional: no field names, counts or end
// markers; numbers little-endian; a string is an int16 length and its characters; an
// object reached through a pointer is tagged, and its type name appears with the first
// object of that type only.
//
// Pointers in the stream:
//   null                 00, int32 type index, int32 -1
//   object seen before   00, int32 type index, int32 object id
//   new object           01, int32 stream type index, [type name if the index is new],
//                        then the object's own fields

#include <cstdint>

#include "motion/formatter.h"
#include "motion/heap_vector.h"

namespace ZiDivu {

// The basic-type writers.
class blockGenerator : public consoleOutputFormatter {
 public:
  bool hasMetadata() const override { return false; }
  int32_t findNameIndex(const char* /*name*/, bool /*writing*/) override { return 0; }

  bool persistBasicType(iterator<sstring>& values) override;
  bool persistBasicType(iterator<bool>& values) override;
  bool persistBasicType(iterator<char>& values) override;
  bool persistBasicType(iterator<signed char>& values) override;
  bool persistBasicType(iterator<unsigned char>& values) override;
  bool persistBasicType(iterator<short>& values) override;
  bool persistBasicType(iterator<unsigned short>& values) override;
  bool persistBasicType(iterator<int>& values) override;
  bool persistBasicType(iterator<unsigned int>& values) override;
  bool persistBasicType(iterator<long long>& values) override;
  bool persistBasicType(iterator<unsigned long long>& values) override;
  bool persistBasicType(iterator<float>& values) override;
  bool persistBasicType(iterator<double>& values) override;
  bool persistBasicType(iterator<long double>& values) override;

  // The int16 length and the characters; a text longer than 32767 fails the write.
  bool writeSizeAndString(const char* text);

 protected:
  bool writeByte(uint8_t value);
  bool writeInt32(int32_t value);

  // Type names in the order of their first appearance in the stream.
  stringToIntMap stream_names_;

 private:
  template <class T>
  bool write_values(iterator<T>& values);
};

// The basic-type readers.
class blockParser : public consoleInputFormatter {
 public:
  ~blockParser() override;

  bool hasMetadata() const override { return false; }
  int32_t findNameIndex(const char* /*name*/, bool /*writing*/) override { return 0; }
  int32_t findTypeIndex(const char* /*name*/, bool /*writing*/) override { return 0; }

  bool persistBasicType(iterator<sstring>& values) override;
  bool persistBasicType(iterator<bool>& values) override;
  bool persistBasicType(iterator<char>& values) override;
  bool persistBasicType(iterator<signed char>& values) override;
  bool persistBasicType(iterator<unsigned char>& values) override;
  bool persistBasicType(iterator<short>& values) override;
  bool persistBasicType(iterator<unsigned short>& values) override;
  bool persistBasicType(iterator<int>& values) override;
  bool persistBasicType(iterator<unsigned int>& values) override;
  bool persistBasicType(iterator<long long>& values) override;
  bool persistBasicType(iterator<unsigned long long>& values) override;
  bool persistBasicType(iterator<float>& values) override;
  bool persistBasicType(iterator<double>& values) override;
  bool persistBasicType(iterator<long double>& values) override;

  // Reads a length and that many characters; a negative length fails the read.
  bool readSizeAndString(sstring& text);

  // Bytes left to read that the channel shows now (a bound for counts read from the data).
  uint32_t bytesAvailable() override {
    return input_ != nullptr ? input_->bytesAvailable() : 0;
  }

 protected:
  bool readBytes(void* destination, size_t n);
  bool readByte(uint8_t& value);
  bool readInt32(int32_t& value);
  // The name of a stream type index, reading the name when the index is new.
  const char* streamTypeName(int32_t streamIndex);

 private:
  template <class T>
  bool read_values(iterator<T>& values);

  stringToIntMap stream_names_;  // the names read, in stream index order
  heapVector<char*> names_read_;   // owns the texts stream_names_ refers to
};

class consoleBinaryGenerator final : public blockGenerator {
 public:
  bool beginBlock(int32_t typeIndex, int32_t nameIndex, int32_t& count, bool withType) override;
  bool pointerReference(int32_t typeIndex, int32_t nameIndex, int32_t& id) override;
};

class consoleBinaryParser final : public blockParser {
 public:
  bool beginBlock(int32_t /*typeIndex*/, int32_t /*nameIndex*/, int32_t& /*count*/,
                  bool /*withType*/) override {
    return !failed();
  }
  bool pointerReference(int32_t typeIndex, int32_t nameIndex, int32_t& id) override;

 private:
  bool read_pointer(int32_t& id);
};

}  // namespace ZiDivu
