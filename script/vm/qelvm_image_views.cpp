/*
 * Reads the fields of code, function, variable and statement records straight out of a bound
 * image's bytes. Function and variable views keep the image header plus a logical address and read
 * through a BlockView built from that header. Code and statement views keep a raw record pointer
 * and read it in host order. Every accessor first tests for an empty view and answers a fixed
 * missing value (-1, 0, null or a placeholder text) instead of reading.
 */
#include "script/vm/qelvm_image_views.h"

namespace Qel {

using Qelvm::BlockView;
using Qelvm::kHostOrder;
using Qelvm::ParamInfoImage;
using Qelvm::ParamTableImage;

namespace {

// Statement fields are signed, so the raw host-order word is reinterpreted as int32_t; a stored -1
// stays -1.
int32_t host_int(const uint8_t* p) { return static_cast<int32_t>(Bytes::Load32(p, kHostOrder)); }

}  // namespace

// The byte count sits at offset kByteCount of the record, read in host order because binding has
// already brought the image into that order.
uint32_t CodeImage::Size() const {
  return record_ ? Bytes::Load32(record_ + Qelvm::CodeImage::kByteCount, kHostOrder) : 0;
}

// The instruction bytes begin at offset kBytes within the record.
const signed char* CodeImage::Address() const {
  return record_ ? reinterpret_cast<const signed char*>(record_ + Qelvm::CodeImage::kBytes)
                 : nullptr;
}

// The view stays empty unless the whole kSize-byte record lies inside the image, so a bad address
// makes every accessor answer its missing value rather than read.
FunctionImage::FunctionImage(const uint8_t* header, uint32_t record) {
  if (Qelvm::ImageBlock(header).Contains(record, Qelvm::FunctionImage::kSize)) {
    header_ = header;
    record_ = record;
  }
}

// Answers `missing` for an empty view, which is why Index, the name and the source positions give
// -1 while flags and counts give 0.
int32_t FunctionImage::field(uint32_t at, int32_t missing) const {
  return header_ ? block().Int(record_ + at) : missing;
}

uint32_t FunctionImage::Flags() const {
  return static_cast<uint32_t>(field(Qelvm::FunctionImage::kFlags, 0));
}
int32_t FunctionImage::Index() const { return field(Qelvm::FunctionImage::kIndex, -1); }
int32_t FunctionImage::MaxLocals() const { return field(Qelvm::FunctionImage::kMaxLocals, 0); }
int32_t FunctionImage::MaxStackCells() const {
  return field(Qelvm::FunctionImage::kMaxStackCells, 0);
}
int32_t FunctionImage::NumChildFunctions() const {
  return field(Qelvm::FunctionImage::kNumChildren, 0);
}
int32_t FunctionImage::NameIdentIndex() const { return field(Qelvm::FunctionImage::kName, -1); }
int32_t FunctionImage::SourceStartLine() const {
  return field(Qelvm::FunctionImage::kStartLine, -1);
}
int32_t FunctionImage::SourceStartColumn() const {
  return field(Qelvm::FunctionImage::kStartColumn, -1);
}
int32_t FunctionImage::SourceEndLine() const { return field(Qelvm::FunctionImage::kEndLine, -1); }
int32_t FunctionImage::SourceEndColumn() const {
  return field(Qelvm::FunctionImage::kEndColumn, -1);
}

// The count of the parameter table that the record's kParams field points to.
int FunctionImage::NumParams() const {
  if (!header_) return 0;
  return static_cast<int>(block()
                              .FollowTable(record_ + Qelvm::FunctionImage::kParams,
                                           ParamTableImage::kEntries, ParamTableImage::kStride)
                              .count);
}

// The index-th parameter record's logical address: the table start, past its kEntries header, plus
// kStride per entry. A negative index turns into a huge unsigned value and fails the count test
// (index -1 becomes 0xFFFFFFFF); callers below treat 0 as no parameter.
uint32_t FunctionImage::param(int index) const {
  if (!header_) return 0;
  const BlockView::Table table = block().FollowTable(
      record_ + Qelvm::FunctionImage::kParams, ParamTableImage::kEntries, ParamTableImage::kStride);
  if (static_cast<uint32_t>(index) >= table.count) return 0;
  return table.at + ParamTableImage::kEntries +
         ParamTableImage::kStride * static_cast<uint32_t>(index);
}

// The name is looked up in the image's identifier table by NameIdentIndex.
const char* FunctionImage::Name() const {
  if (!header_) return "<no name>";
  return Qelvm::TableText(block(), Qelvm::ImageHeader::kIdents, NameIdentIndex());
}

int32_t FunctionImage::ParamIdentIndex(int index) const {
  const uint32_t at = param(index);
  return at ? block().Int(at + ParamInfoImage::kName) : -1;
}

const char* FunctionImage::ParamName(int index) const {
  const uint32_t at = param(index);
  // An index outside the parameters gives the empty text, not null.
  if (!at) return "";
  return Qelvm::TableText(block(), Qelvm::ImageHeader::kIdents,
                          block().Int(at + ParamInfoImage::kName));
}

// True only when the parameter exists and its flags word has the kConst bit.
xbool FunctionImage::ParamConst(int index) const {
  const uint32_t at = param(index);
  return at && (block().Word(at + ParamInfoImage::kFlags) & ParamInfoImage::kConst) != 0;
}

// Follows the kParent pointer and requires a whole function record there; the parent view shares
// this view's header.
xbool FunctionImage::GetParentFunctionImage(FunctionImage& parent) const {
  uint32_t at;
  if (!header_ ||
      !block().Follow(record_ + Qelvm::FunctionImage::kParent, Qelvm::FunctionImage::kSize, at)) {
    return false;
  }
  parent = FunctionImage(header_, at);
  return true;
}

// Follows the kCode pointer to at least kBytes bytes, and CodeBytes must accept the instruction
// range before a raw pointer is handed out; first and count serve only that check.
xbool FunctionImage::GetBodyCodeImage(CodeImage& code) const {
  const BlockView view = block();
  uint32_t at, first, count;
  if (!header_ ||
      !view.Follow(record_ + Qelvm::FunctionImage::kCode, Qelvm::CodeImage::kBytes, at) ||
      !Qelvm::CodeBytes(view, at, first, count)) {
    return false;
  }
  code = CodeImage(header_ + at);
  return true;
}

int32_t VarImage::NameIdentIndex() const {
  return header_ ? Qelvm::ImageBlock(header_).Int(record_ + Qelvm::VarImage::kName) : -1;
}

const char* VarImage::Name() const {
  if (!header_) return nullptr;
  return Qelvm::TableText(Qelvm::ImageBlock(header_), Qelvm::ImageHeader::kIdents,
                          NameIdentIndex());
}

// Statement views hold a raw record pointer, so their fields are read directly in host order, and
// give -1 when empty.
int32_t StatementImage::field(uint32_t at) const { return record_ ? host_int(record_ + at) : -1; }
int32_t StatementImage::FunctionIndex() const { return field(Qelvm::StatementMapping::kFunction); }
int32_t StatementImage::StartLine() const { return field(Qelvm::StatementMapping::kStartLine); }
int32_t StatementImage::StartColumn() const { return field(Qelvm::StatementMapping::kStartColumn); }
int32_t StatementImage::EndLine() const { return field(Qelvm::StatementMapping::kEndLine); }
int32_t StatementImage::EndColumn() const { return field(Qelvm::StatementMapping::kEndColumn); }
// The addresses are unsigned and give 0 when empty.
uint32_t StatementImage::FirstLAddress() const {
  return record_ ? Bytes::Load32(record_ + Qelvm::StatementMapping::kFirst, kHostOrder) : 0;
}
uint32_t StatementImage::LastLAddress() const {
  return record_ ? Bytes::Load32(record_ + Qelvm::StatementMapping::kLast, kHostOrder) : 0;
}

}  // namespace Qel
