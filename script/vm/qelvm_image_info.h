#pragma once
// Image info: the debug block that maps an image's logical addresses back to its source
// (lines, columns, statements and the source text), and the bank that loads it. Its bytes
// live on the handle heap and may move; the object reads them through their handle and
// keeps only positions inside them.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qelvm_image_format.h"
#include "script/vm/qelvm_image_machine.h"
#include "script/vm/qelvm_image_views.h"
#include "script/vm/xbool.h"

namespace Qel {

class ImageInterface;
class ImageInfoInterface;
using ImageInfoHandle = Handle<ImageInfoInterface>;

class ImageInfoInterface : public Qelvm::BankedObject {
 public:
  virtual uint32_t SourceCRC() const = 0;
  virtual float Version() const = 0;
  // The order the block came in: 0 little-endian, 1 big-endian; 2 before binding.
  virtual int Endian() const = 0;
  virtual int Size() const = 0;
  // "???" when the block names none.
  virtual const char* SourceFileName() const = 0;
  virtual ImageInfoHandle Next() const = 0;
  virtual ImageInfoHandle Prev() const = 0;
  virtual xbool HasSource() const = 0;
  virtual xbool HasLineInfo() const = 0;
  virtual xbool HasColumnInfo() const = 0;
  // Line -1 and column -1 when there is none above 0.
  virtual xbool GetLineFromLAddress(uint32_t laddress, int& line) const = 0;
  virtual xbool GetColumnFromLAddress(uint32_t laddress, int& column) const = 0;
  virtual xbool GetLineColumnFromLAddress(uint32_t laddress, int& line, int& column) const = 0;
  virtual xbool GetLAddressFromLine(int line, uint32_t& first, uint32_t& last) const = 0;
  // Source line n, from 1; null outside the table.
  virtual const char* GetSourceLine(int n) const = 0;
  virtual xbool GetStatementAtPos(int line, int column, StatementImage& statement) const = 0;
  virtual xbool GetStatementAtLAddress(uint32_t laddress, StatementImage& statement) const = 0;
  // The statement holding the position, or else the first one after it.
  virtual xbool GetFirstStatementAtPos(int line, int column, StatementImage& statement) const = 0;
  virtual xbool GetFunctionStatementAtPos(int function, int line, int column,
                                          StatementImage& statement) const = 0;
  virtual xbool GetFirstFunctionStatementAtPos(int function, int line, int column,
                                               StatementImage& statement) const = 0;
  virtual int NumStatements() const = 0;
  virtual xbool GetStatement(int index, StatementImage& statement) const = 0;
};

}  // namespace Qel

namespace Qelvm {

class ImageInfoBank;

class ImageInfoObject final : public Qel::ImageInfoInterface {
 public:
  uint32_t SourceCRC() const override;
  float Version() const override;
  int Endian() const override { return endian_; }
  int Size() const override;
  const char* SourceFileName() const override;
  Qel::ImageInfoHandle Next() const override;
  Qel::ImageInfoHandle Prev() const override;
  xbool HasSource() const override { return source_lines_.at != 0; }
  xbool HasLineInfo() const override { return line_map_.at != 0; }
  xbool HasColumnInfo() const override { return column_map_.at != 0; }
  xbool GetLineFromLAddress(uint32_t laddress, int& line) const override;
  xbool GetColumnFromLAddress(uint32_t laddress, int& column) const override;
  xbool GetLineColumnFromLAddress(uint32_t laddress, int& line, int& column) const override;
  xbool GetLAddressFromLine(int line, uint32_t& first, uint32_t& last) const override;
  const char* GetSourceLine(int n) const override;
  xbool GetStatementAtPos(int line, int column, Qel::StatementImage& statement) const override;
  xbool GetStatementAtLAddress(uint32_t laddress, Qel::StatementImage& statement) const override;
  xbool GetFirstStatementAtPos(int line, int column, Qel::StatementImage& statement) const override;
  xbool GetFunctionStatementAtPos(int function, int line, int column,
                                  Qel::StatementImage& statement) const override;
  xbool GetFirstFunctionStatementAtPos(int function, int line, int column,
                                       Qel::StatementImage& statement) const override;
  int NumStatements() const override { return static_cast<int>(statement_map_.count); }
  xbool GetStatement(int index, Qel::StatementImage& statement) const override;
  void Delete() override;

  // The image this info is attached to (not counted); null until it is attached.
  Qel::ImageInterface* Image() const { return image_; }
  void SetImage(Qel::ImageInterface* image) { image_ = image; }
  // Whether an ancestor of function image `child` of the attached image has index
  // `parent`; false without an image.
  xbool IsChildFunction(int parent, int child) const;

 private:
  friend class ImageInfoBank;

  ImageInfoObject(ImageInfoBank& bank, VUR::MemHandle* bytes, uint32_t capacity);
  ~ImageInfoObject() override;

  // Binds once: converts a foreign-order block, checks it, sorts its maps and builds the
  // two indexes by address. Reports and answers false when it cannot.
  xbool Bind();
  xbool bind_order();
  xbool build_indexes();
  VUR::MemHandle* build_index(BlockView::Table map, uint32_t stride, uint32_t first, uint32_t last);

  uint8_t* bytes() const { return static_cast<uint8_t*>(bytes_->Block()); }
  BlockView block() const { return {bytes(), size_}; }
  const uint32_t* index(VUR::MemHandle* handle) const {
    return handle ? static_cast<const uint32_t*>(handle->Block()) : nullptr;
  }
  // The record of an index whose range holds the address.
  bool find_by_address(VUR::MemHandle* handle, uint32_t count, uint32_t first_field,
                       uint32_t last_field, uint32_t laddress, uint32_t& record) const;
  uint32_t statement_record(uint32_t index) const {
    return statement_map_.at + MapTable::kEntries + index * StatementMapping::kSize;
  }
  Qel::StatementImage statement_at(uint32_t record) const {
    return Qel::StatementImage(bytes() + record);
  }
  void forget_maps();

  ImageInfoBank& bank_;
  int endian_ = 2;
  Qel::ImageInterface* image_ = nullptr;
  VUR::MemHandle* bytes_;
  uint32_t capacity_;
  uint32_t size_ = 0;
  BlockView::Table source_lines_;
  BlockView::Table line_map_;
  BlockView::Table column_map_;
  BlockView::Table statement_map_;
  // Record positions sorted by address range; null when the map is empty.
  VUR::MemHandle* lines_by_address_ = nullptr;
  VUR::MemHandle* statements_by_address_ = nullptr;
};

class ImageInfoBank {
 public:
  explicit ImageInfoBank(ImageMachine& machine) : machine_(machine) {}
  ImageInfoBank(const ImageInfoBank&) = delete;
  ImageInfoBank& operator=(const ImageInfoBank&) = delete;

  // Reads an image-info container at the file's position. On failure the error is
  // reported, the position is put back and null is answered.
  Qel::ImageInfoHandle LoadImageInfo(const VUR::Handle<VUR::FileInterface>& file);
  Qel::ImageInfoHandle LoadImageInfo(const char* name);
  // A copy of the container at the memory, which must hold all of its size bytes.
  Qel::ImageInfoHandle LoadImageInfo(const void* memory, uint32_t size);

  Qel::ImageInfoHandle FirstImageInfo() const;
  int Count() const { return infos_.Count(); }
  int Flush() { return infos_.Flush(); }
  void Clear() { infos_.Clear(); }

  ImageMachine& Machine() const { return machine_; }

 private:
  ImageMachine& machine_;
  BankList<ImageInfoObject> infos_;
};

}  // namespace Qelvm
