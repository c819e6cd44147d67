#pragma once
// Compiled images as the machine holds them: loaded from a file, a named file or memory,
// or adopted in place; bound once (byte order, version, size, type); read through typed
// accessors that treat every absent or out-of-range table as empty. Each image carries
// its index map and, when the debug level asks for it, its image info.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qelvm_image_format.h"
#include "script/vm/qelvm_image_info.h"
#include "script/vm/qelvm_image_machine.h"
#include "script/vm/qelvm_image_views.h"
#include "script/vm/qelvm_index_map.h"
#include "script/vm/vur_file.h"
#include "script/vm/xbool.h"

namespace Qel {

class ImageInterface;
using ImageHandle = Handle<ImageInterface>;

class ImageInterface : public Qelvm::BankedObject {
 public:
  virtual uint32_t SourceCRC() const = 0;
  virtual float Version() const = 0;
  // The order the image came in: 0 little-endian, 1 big-endian; 2 before binding.
  virtual int Endian() const = 0;
  virtual int Size() const = 0;
  // Address to logical address and back; false outside the image.
  virtual xbool GetLAddress(const void* address, uint32_t& laddress) const = 0;
  virtual xbool GetAddress(uint32_t laddress, const void*& address) const = 0;
  virtual int NumIdents() const = 0;
  // Null when the index is not below the count or the entry is 0.
  virtual const char* GetIdentString(int index) const = 0;
  virtual int NumStrings() const = 0;
  virtual const char* GetString(int index) const = 0;
  virtual int NumData32() const = 0;
  virtual int NumData64() const = 0;
  // 0 outside the table.
  virtual uint32_t GetData32(int index) const = 0;
  virtual uint64_t GetData64(int index) const = 0;
  virtual ImageType Type() const = 0;
  virtual ImageInfoHandle Info() const = 0;
  // Detaches the info attached before and attaches this one (counted), which then refers
  // back to this image.
  virtual void SetInfo(const ImageInfoHandle& info) = 0;
  virtual ImageHandle Next() const = 0;
  virtual ImageHandle Prev() const = 0;
  virtual xbool IsModuleImage() const = 0;
  virtual xbool IsExpressionImage() const = 0;
  // The empty text without a module header; null when the module names no path.
  virtual const char* SourcePath() const = 0;
  virtual int NumFunctions() const = 0;
  virtual xbool GetFunctionImage(int index, FunctionImage& function) const = 0;
  // The first function, in table order, whose code holds the logical address, and the
  // offset of the address in that code.
  virtual xbool GetFunctionImage(uint32_t laddress, FunctionImage& function,
                                 uint32_t& offset) const = 0;
  // "???" when there is no such record.
  virtual const char* GetFunctionName(int index) const = 0;
  virtual int NumVars() const = 0;
  virtual xbool GetVarImage(int index, VarImage& var) const = 0;
  virtual const char* GetVarName(int index) const = 0;
  // The expression's code and stack need; false and 0 for a module image.
  virtual xbool GetCodeImage(CodeImage& code) const = 0;
  virtual int MaxStackCells() const = 0;
};

}  // namespace Qel

namespace Qelvm {

class ImageBank;

class ImageObject final : public Qel::ImageInterface {
 public:
  uint32_t SourceCRC() const override { return block().Word(ImageHeader::kSourceCRC); }
  float Version() const override { return block().Float(ImageHeader::kVersion); }
  int Endian() const override { return endian_; }
  int Size() const override { return static_cast<int>(size_); }
  xbool GetLAddress(const void* address, uint32_t& laddress) const override;
  xbool GetAddress(uint32_t laddress, const void*& address) const override;
  int NumIdents() const override { return count(ImageHeader::kIdents, IdentTableImage::kStride); }
  const char* GetIdentString(int index) const override;
  int NumStrings() const override {
    return count(ImageHeader::kStrings, StringTableImage::kStride);
  }
  const char* GetString(int index) const override;
  int NumData32() const override { return count(ImageHeader::kData32, Data32TableImage::kStride); }
  int NumData64() const override;
  uint32_t GetData32(int index) const override;
  uint64_t GetData64(int index) const override;
  Qel::ImageType Type() const override;
  Qel::ImageInfoHandle Info() const override { return info_; }
  void SetInfo(const Qel::ImageInfoHandle& info) override;
  Qel::ImageHandle Next() const override;
  Qel::ImageHandle Prev() const override;
  xbool IsModuleImage() const override { return module_header_ != 0; }
  xbool IsExpressionImage() const override { return expression_header_ != 0; }
  const char* SourcePath() const override;
  int NumFunctions() const override;
  xbool GetFunctionImage(int index, Qel::FunctionImage& function) const override;
  xbool GetFunctionImage(uint32_t laddress, Qel::FunctionImage& function,
                         uint32_t& offset) const override;
  const char* GetFunctionName(int index) const override;
  int NumVars() const override;
  xbool GetVarImage(int index, Qel::VarImage& var) const override;
  const char* GetVarName(int index) const override;
  xbool GetCodeImage(Qel::CodeImage& code) const override;
  int MaxStackCells() const override;
  void Delete() override;

  const IndexMapHandle& IndexMap() const { return index_map_; }
  const uint8_t* Header() const { return header_; }
  xbool IsOwned() const { return owned_; }

 private:
  friend class ImageBank;

  ImageObject(ImageBank& bank, uint8_t* header, uint32_t capacity, xbool owned);
  ~ImageObject() override;

  // Binds once: checks the version, the size, the type and the layout, and converts a
  // foreign-order image in place. Reports and answers false when it cannot; the image and
  // its bytes then stay as they were, unbound.
  xbool Bind();
  xbool bind_order();
  // The message of the first record the machine cannot trust, or null.
  const char* record_fault() const;
  void SetIndexMap(IndexMapHandle map) { index_map_ = static_cast<IndexMapHandle&&>(map); }

  BlockView block() const { return {header_, size_}; }
  int count(uint32_t field, uint32_t stride) const;
  // The record an entry of the function or variable table leads to, or 0.
  uint32_t table_record(uint32_t field, int index, uint32_t bytes) const;

  ImageBank& bank_;
  xbool owned_;
  int endian_ = 2;
  uint8_t* header_;
  uint32_t capacity_;
  uint32_t size_ = 0;
  Qel::ImageInfoHandle info_;
  // Logical addresses of the headers after the image header; 0 when absent.
  uint32_t module_header_ = 0;
  uint32_t expression_header_ = 0;
  IndexMapHandle index_map_;
};

class ImageBank {
 public:
  ImageBank(ImageMachine& machine, ImageInfoBank& infos, IndexMapBank& maps)
      : machine_(machine), infos_(infos), maps_(maps) {}
  ImageBank(const ImageBank&) = delete;
  ImageBank& operator=(const ImageBank&) = delete;

  // Reads an image container at the file's position, with its info when the debug level
  // is above 0 and the container holds one, and builds its index map. On failure the
  // error is reported, the position is put back and null is answered.
  Qel::ImageHandle LoadImage(const VUR::Handle<VUR::FileInterface>& file);
  Qel::ImageHandle LoadImage(const char* name);
  // A copy of the container at the memory, which must hold all of its size bytes.
  Qel::ImageHandle LoadImage(const void* memory, uint32_t size);
  // Adopts the container in place (not owned): a foreign-order image is converted where
  // it lies, so the memory must stay valid and writable while the image lives. The
  // container must lie within the size bytes given.
  Qel::ImageHandle MakeImage(void* memory, uint32_t size);

  Qel::ImageHandle FirstImage() const;
  int Count() const { return images_.Count(); }
  int Flush() { return images_.Flush(); }
  void Clear() { images_.Clear(); }

  ImageMachine& Machine() const { return machine_; }

 private:
  // A new, unbound image object over the bytes, linked at the head; null when there is no
  // memory for it.
  ImageObject* new_image(uint8_t* header, uint32_t size, xbool owned);
  // The image with its index map built; null when it cannot be built.
  Qel::ImageHandle with_index_map(ImageObject& image);

  ImageMachine& machine_;
  ImageInfoBank& infos_;
  IndexMapBank& maps_;
  BankList<ImageObject> images_;
};

}  // namespace Qelvm
