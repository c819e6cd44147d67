#pragma once
// Formatters: what turns an archive's field calls into stream bytes and back. The base
// holds the stream and the type table (the basic names first, then every type name the
// archive asks for); the input and output sides fix the direction.

#include <cstdint>

#include "motion/data_stream.h"
#include "motion/iterator.h"
#include "motion/sstring.h"
#include "motion/string_to_int_map.h"

namespace ZiDivu {

// What a reading formatter needs of its archive to bring in an object that the stream
// introduces by type name.
class streamObjectLoader {
 public:
  // Makes a default object of the named type, numbers it as the stream's next object (its
  // id into id) and loads its fields from the stream. False when the load must fail.
  virtual bool loadStreamObject(const char* typeName, int32_t& id) = 0;

 protected:
  ~streamObjectLoader() = default;
};

// The texts of the archive's field errors.
struct consoleIOException {
  static constexpr int32_t singleFromArray = 0;
  static constexpr int32_t arrayFromSingle = 1;
  static constexpr int32_t typeMismatch = 2;
  static constexpr int32_t sizeMismatch = 3;
  // The text of a code; null for an unknown one.
  static const char* msg(int32_t code);
};

class consoleFormatterBase {
 public:
  consoleFormatterBase();
  virtual ~consoleFormatterBase();
  consoleFormatterBase(const consoleFormatterBase&) = delete;
  consoleFormatterBase& operator=(const consoleFormatterBase&) = delete;

  // Closes the data stream: an output stream hands over what it holds.
  virtual void close();
  // Whether the stream names its fields and counts (the block formats do not).
  virtual bool hasMetadata() const { return true; }
  virtual void consoleInit(streamObjectLoader* loader) { loader_ = loader; }
  virtual bool getReading() const = 0;

  // count is the number of elements that follow (-1 for one value). withType opens a new
  // object reached through a pointer (writing only). False: the field is not there.
  virtual bool beginBlock(int32_t typeIndex, int32_t nameIndex, int32_t& count,
                          bool withType) = 0;
  virtual void beginNestedBlock() {}
  virtual void endBlock() {}
  // Writing: a reference to the object numbered id (-1: null). Reading: a reference's id,
  // or the id of a new object loaded whole through the archive.
  virtual bool pointerReference(int32_t typeIndex, int32_t nameIndex, int32_t& id) = 0;

  // All the values an iterator walks, in the stream's encoding. False once failed.
  virtual bool persistBasicType(iterator<sstring>& values) = 0;
  virtual bool persistBasicType(iterator<bool>& values) = 0;
  virtual bool persistBasicType(iterator<char>& values) = 0;
  virtual bool persistBasicType(iterator<signed char>& values) = 0;
  virtual bool persistBasicType(iterator<unsigned char>& values) = 0;
  virtual bool persistBasicType(iterator<short>& values) = 0;
  virtual bool persistBasicType(iterator<unsigned short>& values) = 0;
  virtual bool persistBasicType(iterator<int>& values) = 0;
  virtual bool persistBasicType(iterator<unsigned int>& values) = 0;
  virtual bool persistBasicType(iterator<long long>& values) = 0;
  virtual bool persistBasicType(iterator<unsigned long long>& values) = 0;
  virtual bool persistBasicType(iterator<float>& values) = 0;
  virtual bool persistBasicType(iterator<double>& values) = 0;
  virtual bool persistBasicType(iterator<long double>& values) = 0;

  // The index of a field name; the base treats names like type names.
  virtual int32_t findNameIndex(const char* name, bool writing) {
    return findTypeIndex(name, writing);
  }
  // The type table's index of name; when writing an unknown name is added. -1: absent.
  virtual int32_t findTypeIndex(const char* name, bool writing);
  // A hint of how many array elements a line holds, for formats that write lines; returns
  // the previous hint.
  virtual int32_t setArrayWrap(int32_t /*wrap*/) { return 0; }
  // Bytes that are certainly still to read: a bound for counts read from the data. A
  // formatter that does not read has no bound.
  virtual uint32_t bytesAvailable() { return UINT32_MAX; }

  // The channel under the data stream, or null.
  serialIPC* getIPC() const { return stream_ != nullptr ? stream_->getIPC() : nullptr; }

  const stringToIntMapBase& typeTable() const { return type_table_; }
  // A read or write failed (the data ended, the channel refused, the bytes were not of
  // the format) or the formatter could not be set up. A failed formatter stays failed.
  bool failed() const { return failed_ || (stream_ != nullptr && stream_->failed()); }

 protected:
  // Closes and deletes the stream held, then takes this one (made by heapNew).
  void replaceStream(dataStream* stream);
  bool fail() {
    failed_ = true;
    return false;
  }

  streamObjectLoader* loader_ = nullptr;

 private:
  dataStream* stream_ = nullptr;
  stringToIntMap type_table_;
  bool failed_ = false;
};

class consoleInputFormatter : public consoleFormatterBase {
 public:
  bool getReading() const override { return true; }
  void setDataStream(inputDataStream* stream) {
    replaceStream(stream);
    input_ = stream;
  }
  inputDataStream* getDataStream() const { return input_; }

 protected:
  inputDataStream* input_ = nullptr;
};

class consoleOutputFormatter : public consoleFormatterBase {
 public:
  bool getReading() const override { return false; }
  void setDataStream(outputDataStream* stream) {
    replaceStream(stream);
    output_ = stream;
  }
  outputDataStream* getDataStream() const { return output_; }

 protected:
  outputDataStream* output_ = nullptr;
};

}  // namespace ZiDivu
