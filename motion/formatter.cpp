/*
 * Implements the formatter base's out-of-line parts: the texts of field error codes, setting up
 * the type table at construction, and the ownership of the data stream. The base closes and
 * deletes its stream whenever it is replaced, and when the formatter is destroyed.
 */
#include "motion/formatter.h"

#include "motion/heap.h"
#include "motion/type_dictionary.h"

namespace ZiDivu {

const char* consoleIOException::msg(int32_t code) {
  switch (code) {
    case singleFromArray:
      return "size mismatch reading an array or collection value into a single field";
    case arrayFromSingle:
      return "size mismatch reading a single value into an array or collection";
    case typeMismatch:
      return "unexpected data type mismatch";
    case sizeMismatch:
      return "array/collection size mismatch";
    default:
      return nullptr;
  }
}

consoleFormatterBase::consoleFormatterBase() {
  if (!typeDictionary::init(type_table_)) failed_ = true;
}

consoleFormatterBase::~consoleFormatterBase() { replaceStream(nullptr); }

void consoleFormatterBase::close() {
  if (stream_ != nullptr && stream_->isOpen()) stream_->close();
}

void consoleFormatterBase::replaceStream(dataStream* stream) {
  // Passing the stream already held must not close or delete it.
  if (stream == stream_) return;
  close();
  heapDelete(stream_);
  stream_ = stream;
}

int32_t consoleFormatterBase::findTypeIndex(const char* name, bool writing) {
  return type_table_.find(name, writing);
}

}  // namespace ZiDivu
