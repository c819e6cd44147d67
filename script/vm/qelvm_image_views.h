#pragma once
// The host's views of the records of a bound image: plain values that read the record
// where it lies, copied freely; destroying one frees nothing. An empty view answers the
// values a missing record has. A view reads only inside its image.

#include <cstdint>

#include "script/vm/qelvm_image_format.h"
#include "script/vm/xbool.h"

namespace Qel {

class CodeImage {
 public:
  CodeImage() = default;
  // Over a code image whose bytes lie inside their image.
  explicit CodeImage(const uint8_t* record) : record_(record) {}

  explicit operator bool() const { return record_ != nullptr; }
  uint32_t Size() const;
  // The first instruction byte; null for an empty view.
  const signed char* Address() const;

 private:
  const uint8_t* record_ = nullptr;
};

class FunctionImage {
 public:
  FunctionImage() = default;
  // The record at a logical address of the bound image whose header is given.
  FunctionImage(const uint8_t* header, uint32_t record);

  explicit operator bool() const { return header_ != nullptr; }
  const uint8_t* Header() const { return header_; }
  const uint8_t* Record() const { return header_ ? header_ + record_ : nullptr; }

  uint32_t Flags() const;
  xbool IsPrivate() const { return (Flags() & Qelvm::FunctionImage::kPrivate) != 0; }
  xbool IsNative() const { return (Flags() & Qelvm::FunctionImage::kNative) != 0; }
  int32_t Index() const;
  int32_t MaxLocals() const;
  int32_t MaxStackCells() const;
  int32_t NumChildFunctions() const;
  int32_t NameIdentIndex() const;
  int32_t SourceStartLine() const;
  int32_t SourceStartColumn() const;
  int32_t SourceEndLine() const;
  int32_t SourceEndColumn() const;
  int NumParams() const;
  // "<no name>" for an empty view; null when the identifier has no text.
  const char* Name() const;
  // The empty text for an empty view or an index outside the parameters.
  const char* ParamName(int index) const;
  // -1 outside the parameters.
  int32_t ParamIdentIndex(int index) const;
  xbool ParamConst(int index) const;
  // False when the record has none.
  xbool GetParentFunctionImage(FunctionImage& parent) const;
  xbool GetBodyCodeImage(CodeImage& code) const;

 private:
  Qelvm::BlockView block() const { return Qelvm::ImageBlock(header_); }
  int32_t field(uint32_t at, int32_t missing) const;
  // The parameter record, or 0.
  uint32_t param(int index) const;

  const uint8_t* header_ = nullptr;
  uint32_t record_ = 0;
};

class VarImage {
 public:
  VarImage() = default;
  VarImage(const uint8_t* header, uint32_t record) : header_(header), record_(record) {}

  explicit operator bool() const { return header_ != nullptr; }
  // -1 for an empty view.
  int32_t NameIdentIndex() const;
  // Null when absent.
  const char* Name() const;

 private:
  const uint8_t* header_ = nullptr;
  uint32_t record_ = 0;
};

// One statement record of a bound image info.
class StatementImage {
 public:
  StatementImage() = default;
  explicit StatementImage(const uint8_t* record) : record_(record) {}

  explicit operator bool() const { return record_ != nullptr; }
  const uint8_t* Record() const { return record_; }
  // -1 (and 0 for the addresses) for an empty view.
  int32_t FunctionIndex() const;
  int32_t StartLine() const;
  int32_t StartColumn() const;
  int32_t EndLine() const;
  int32_t EndColumn() const;
  uint32_t FirstLAddress() const;
  uint32_t LastLAddress() const;

 private:
  int32_t field(uint32_t at) const;

  const uint8_t* record_ = nullptr;
};

}  // namespace Qel
