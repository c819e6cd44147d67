#pragma once
// The machine's registered enum sets, newest first. Each set is a block of the item heap
// over the host's items, which it keeps sorted by checksum for binary search.

#include <cstdint>

#include "script/vm/qel_enums.h"
#include "script/vm/qelvm_variant.h"

namespace Qelvm {

class EnumSet;
class Machine;

class EnumsBank {
 public:
  explicit EnumsBank(Machine* machine) : machine_(machine) {}
  EnumsBank(const EnumsBank&) = delete;
  EnumsBank& operator=(const EnumsBank&) = delete;
  ~EnumsBank() { Clear(); }

  // Registers a set (a set of the same name, in any case, is kept instead). Items whose
  // checksum an earlier set already has are reported and kept. False only when the set
  // cannot be allocated.
  bool Add(Qel::Enums* enums);
  // Deletes the set of that name, in any case; false when there is none.
  bool Remove(const char* name);
  void Clear();

  // The value of the newest enum with that checksum.
  bool GetValue(uint32_t checksum, int& value) const;
  // The same as an integer cell.
  bool GetValue(uint32_t checksum, Variant& value) const;

  // Prints every set, newest first, its items in order of value.
  void List() const;

 private:
  EnumSet* set_at(uint32_t id) const;
  uint32_t find_set(const char* name) const;
  const Qel::EnumItem* find_enum(uint32_t checksum) const;
  void report_collision(const Qel::EnumItem& item, const Qel::EnumItem& earlier) const;
  void delete_set(uint32_t id);
  void list_set(const EnumSet& set) const;

  Machine* machine_;
  uint32_t head_ = 0;
};

}  // namespace Qelvm
