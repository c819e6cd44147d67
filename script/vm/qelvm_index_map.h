#pragma once
// An image's index map: its strings and identifiers interned as machine objects and its
// constants copied out, so code operands find them by index in constant time. One block
// holds the object and its four arrays, found from the object itself, so a move needs no
// fix-up.

#include <cstdint>

#include "script/vm/qel_handle.h"
#include "script/vm/qelvm_image_machine.h"
#include "script/vm/qelvm_opcodes.h"
#include "script/vm/xbool.h"

namespace Qel {
class ImageInterface;
}

namespace Qelvm {

class IndexMapBank;

class IndexMapObject final : public BankedObject, public OperandTables {
 public:
  int NumStrings() const { return strings_; }
  int NumIdents() const { return idents_; }
  int NumData32() const override { return data32_; }
  int NumData64() const override { return data64_; }

  // Handle ids of the interned objects (uncounted: the map holds them). An index outside
  // the table raises a machine exception and answers 0.
  uint32_t GetString(int index) const;
  uint32_t GetIdent(int index) const;
  uint32_t GetData32(int index) const;
  uint64_t GetData64(int index) const;

  // Whether the map holds the string (type 5) or identifier (type 6) a value cell with
  // this tag and payload refers to; false for every other type.
  xbool References(uint32_t tag, uint32_t payload) const;

  // The tables as the interpreter reads them.
  const uint32_t* Strings() const { return strings_array(); }
  const uint32_t* Idents() const { return idents_array(); }
  const uint32_t* Data32Table() const { return data32_array(); }
  const uint64_t* Data64Table() const { return data64_array(); }

  // Texts and constants for the disassembler.
  const char* IdentText(int index) const override;
  const char* StringText(int index) const override;
  uint32_t Data32(int index) const override;
  uint64_t Data64(int index) const override;

  // The bytes of the object's block.
  uint32_t BlockSize() const { return block_size_; }
  // The newer and older maps of the bank.
  IndexMapObject* Newer() const { return static_cast<IndexMapObject*>(newer()); }
  IndexMapObject* Older() const { return static_cast<IndexMapObject*>(older()); }

  void Delete() override;

 private:
  friend class IndexMapBank;

  IndexMapObject(IndexMapBank& bank, int strings, int idents, int data32, int data64,
                 uint32_t block_size);
  ~IndexMapObject() override;

  static uint64_t fixed_bytes();
  static uint64_t block_bytes(uint64_t strings, uint64_t idents, uint64_t data32, uint64_t data64);
  uint8_t* arrays() const;
  uint32_t* strings_array() const;
  uint32_t* idents_array() const;
  uint32_t* data32_array() const;
  uint64_t* data64_array() const;
  bool in_range(int index, int count, const char* accessor) const;

  IndexMapBank& bank_;
  int strings_;
  int idents_;
  int data32_;
  int data64_;
  uint32_t block_size_;
};

using IndexMapHandle = Qel::Handle<IndexMapObject>;

class IndexMapBank {
 public:
  explicit IndexMapBank(ImageMachine& machine) : machine_(machine) {}
  IndexMapBank(const IndexMapBank&) = delete;
  IndexMapBank& operator=(const IndexMapBank&) = delete;

  // The map of an image: every string and identifier interned in index order and every
  // constant copied. Null when the block cannot be had (raised on the thread as
  // "Unable to allocate Qelvm::IndexMap") or when a text cannot be interned (an image
  // entry of 0 among them); nothing is kept then.
  IndexMapHandle NewIndexMap(const Qel::ImageInterface& image, Thread* thread);

  IndexMapObject* First() const { return maps_.First(); }
  int Count() const { return maps_.Count(); }
  int Flush() { return maps_.Flush(); }
  void Clear() { maps_.Clear(); }

  ImageMachine& Machine() const { return machine_; }

 private:
  ImageMachine& machine_;
  BankList<IndexMapObject> maps_;
};

}  // namespace Qelvm
