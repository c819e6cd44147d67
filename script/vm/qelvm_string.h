#pragma once
// Interned strings: every text exists once per machine, so cells compare strings by
// handle. A string is one block of the item heap holding its fields and, right after
// them, its text and terminator; its checksum is the case-sensitive string checksum.

#include <cstdint>

#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_intern_table.h"

namespace Qelvm {

class Machine;
class Thread;

// The room a value's text takes when a string is made of the value.
inline constexpr int kValueTextSize = 101;
// What a failed join raises: the first text, then the second.
inline constexpr const char* kConcatFailure = "Unable to concat string '%s' with '%s'";

class StringObject : public Qel::StringInterface {
 public:
  // The block a string of that many characters takes.
  static uint64_t BlockSize(int32_t length) { return sizeof(StringObject) + uint64_t(length) + 1; }

  StringObject(Machine* machine, int32_t length, uint32_t checksum)
      : machine_(machine), length_(length), checksum_(checksum) {}

  void Delete() override;
  const char* Text() const override { return reinterpret_cast<const char*>(this + 1); }
  int Length() const override { return length_; }
  bool IsBlank() const override;
  uint32_t CRC() const override { return checksum_; }

  void Mark() override { mark_ = 1; }
  // Unmarked and uncounted: what the flush that follows will free.
  bool IsGarbage() const override { return mark_ == 0 && RefCount() == 0; }

  // The length + 1 bytes after the fields.
  char* MutableText() { return reinterpret_cast<char*>(this + 1); }
  Machine* Owner() const { return machine_; }

  uint32_t Next() const { return next_; }
  uint32_t* NextLink() { return &next_; }
  void SetNext(uint32_t id) { next_ = id; }
  uint32_t MarkWord() const { return mark_; }
  void ClearMark() { mark_ = 0; }

 private:
  Machine* machine_;
  int32_t length_;
  uint32_t checksum_;
  uint32_t next_ = 0;
  uint32_t mark_ = 0;
};

class StringBank {
 public:
  explicit StringBank(Machine* machine) : machine_(machine), table_(machine) {}

  // false when a table exists already, buckets is not positive or memory runs out.
  bool Init(int buckets) { return table_.Init(buckets); }

  // The interned string of the text, created when missing; null for a null text.
  Qel::HBHandle<StringObject> GetString(const char* text, Thread* thread);
  // Never create.
  Qel::HBHandle<StringObject> FindString(const char* text) const;
  Qel::HBHandle<StringObject> FindStringByCrc(uint32_t checksum) const;
  // The interned string of a's text followed by b's, created when missing.
  Qel::HBHandle<StringObject> ConcatStrings(const Qel::HBHandle<StringObject>& a,
                                            const Qel::HBHandle<StringObject>& b, Thread* thread);
  // The same with a text that is not on the item heap, which is never interned itself.
  Qel::HBHandle<StringObject> ConcatText(const Qel::HBHandle<StringObject>& a, const char* text,
                                         Thread* thread);
  // Frees the strings nothing references or marked; answers how many.
  int Flush() { return table_.Flush(); }
  // Prints every string, its reference count and the total.
  void List() const;

 private:
  uint32_t find(const char* text, int32_t length, uint32_t checksum) const;
  // A new string with room for length characters, linked into its bucket.
  Qel::HBHandle<StringObject> new_string(uint32_t checksum, int32_t length, Thread* thread);
  bool has_table(Thread* thread) const;
  // The interned join of a's text and a second text of that length; second() gives the
  // second text's current address, read again after the allocation.
  template <typename SecondText>
  Qel::HBHandle<StringObject> join(const Qel::HBHandle<StringObject>& a, int32_t second_length,
                                   SecondText second, Thread* thread);

  Machine* machine_;
  InternTable<StringObject> table_;
};

}  // namespace Qelvm
