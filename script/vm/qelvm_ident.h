#pragma once
// Interned identifiers: case-insensitive names whose checksum is the engine's name
// checksum. An identifier holds the interned string of the spelling it was first made
// with; later lookups in any mix of case find it.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_intern_table.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

class Machine;
class Thread;

class IdentObject : public Qel::IdentInterface {
 public:
  IdentObject(Machine* machine, Qel::HBHandle<StringObject> string, uint32_t checksum)
      : string_(std::move(string)), machine_(machine), checksum_(checksum) {}

  void Delete() override;
  uint32_t CRC() const override { return checksum_; }
  Qel::HBHandle<Qel::StringInterface> String() const override { return string_; }
  // "" , 0 and blank without a string.
  const char* Text() const override;
  bool IsBlank() const override;
  int Length() const override;

  void Mark() override;
  // Unmarked and uncounted: what the flush that follows will free.
  bool IsGarbage() const override { return mark_ == 0 && RefCount() == 0; }

  uint32_t StringHandle() const { return string_.GetHandle(); }

  uint32_t Next() const { return next_; }
  uint32_t* NextLink() { return &next_; }
  void SetNext(uint32_t id) { next_ = id; }
  uint32_t MarkWord() const { return mark_; }
  void ClearMark() { mark_ = 0; }

 private:
  Qel::HBHandle<StringObject> string_;
  Machine* machine_;
  uint32_t checksum_;
  uint32_t next_ = 0;
  uint32_t mark_ = 0;
};

class IdentBank {
 public:
  explicit IdentBank(Machine* machine) : machine_(machine), table_(machine) {}

  // Allocates and zeroes the buckets unless a table exists; answers whether one does.
  bool Init(int buckets) { return table_.Exists() || table_.Init(buckets); }

  Qel::HBHandle<IdentObject> GetIdent(const char* text, Thread* thread) {
    return Qel::HBHandle<IdentObject>(GetIdentHandle(text, thread));
  }
  // The identifier of the text, created when missing, uncounted; 0 for a null text or
  // without a table.
  uint32_t GetIdentHandle(const char* text, Thread* thread);
  // Never create; the text in any case.
  Qel::HBHandle<IdentObject> FindIdent(const char* text) const;
  Qel::HBHandle<IdentObject> FindIdentByCrc(uint32_t checksum) const;
  // The identifier of a's text followed by b's, created when missing.
  Qel::HBHandle<IdentObject> ConcatIdents(const Qel::HBHandle<IdentObject>& a,
                                          const Qel::HBHandle<IdentObject>& b, Thread* thread);
  // Frees the identifiers nothing references or marked; answers how many.
  int Flush() { return table_.Flush(); }
  void List() const;

 private:
  uint32_t find(const char* text, uint32_t checksum) const;
  // The identifier of an interned string, created with that string when missing.
  uint32_t ident_of(const Qel::HBHandle<StringObject>& string, Thread* thread);

  Machine* machine_;
  InternTable<IdentObject> table_;
};

}  // namespace Qelvm
