/*
 * Counts the references scripts hold on each asset, in a hash table of records keyed by a fold of
 * the asset's address. Note finds or makes the asset's record and adds one to its count, TakeBack
 * takes one away and deletes the record when the count reaches zero, and Count reads it, giving 0
 * when there is no record. The destructor deletes every record still left.
 */
#include "engine/script_references.h"

namespace Asset {

namespace {

// The asset's address folded to a table key; records are told apart by the address itself.
uint32_t key_of(const Spt::BaseRef* asset) {
  const auto address = reinterpret_cast<uintptr_t>(asset);
  // The low three address bits are dropped, and on 64-bit builds the high half is folded into the
  // key.
  return static_cast<uint32_t>(address >> 3) ^ static_cast<uint32_t>(static_cast<uint64_t>(address) >> 35);
}

}  // namespace

ScriptReferences::~ScriptReferences() {
  Link::HashTable<Record>::Iterator walk;
  // Deletes every record still held, whatever its count.
  for (Record* record = walk.GetFirst(records_); record != nullptr; record = walk.GetNext()) delete record;
}

ScriptReferences::Record* ScriptReferences::find(const Spt::BaseRef* asset) const {
  if (records_.GetNumBuckets() == 0) return nullptr;
  // Only the key's bucket is scanned; keys can collide, so each record's address is compared.
  for (Record* record : records_.GetBucket(Link::FindHashIndex(records_.GetBits(), key_of(asset)))) {
    if (record->asset == asset) return record;
  }
  return nullptr;
}

void ScriptReferences::Note(const Spt::BaseRef* asset) {
  if (asset == nullptr) return;
  Record* record = find(asset);
  if (record == nullptr) {
    record = new Record(asset);
    if (record == nullptr) return;
    if (!records_.Insert(record, key_of(asset))) {
      delete record;
      return;
    }
  }
  ++record->count;
}

bool ScriptReferences::TakeBack(const Spt::BaseRef* asset) {
  Record* record = asset != nullptr ? find(asset) : nullptr;
  if (record == nullptr) return false;
  if (--record->count == 0) delete record;
  return true;
}

uint32_t ScriptReferences::Count(const Spt::BaseRef* asset) const {
  const Record* record = asset != nullptr ? find(asset) : nullptr;
  return record != nullptr ? record->count : 0;
}

}  // namespace Asset
