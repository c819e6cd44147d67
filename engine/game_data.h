#pragma once
// The engine's store of named script variables: booleans, integers, floating-point numbers
// and identifiers, each in a 4-byte slot of an 8-byte record found by the checksum32 of its
// name, and the native module "game_data" that reads and writes them. The game keeps its
// own variables elsewhere: nothing in it makes g_Manager or registers GameDataInstaller,
// so code that reaches the store treats a null g_Manager as the store being off.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace GameData {

// One variable: the key, then the value slot. A boolean takes the slot's first byte (0 or
// 1); an integer, a float or an identifier's checksum all four. The slot does not record
// which kind it holds.
struct Record {
  uint32_t key;
  std::byte slot[4];
};
static_assert(sizeof(Record) == 8);

template <typename T>
concept Value = std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, float> ||
                std::is_same_v<T, unsigned int>;

// A table of records sorted by key (ascending, unsigned, each key once); it does not own
// them.
class GameData {
 public:
  GameData() = default;
  GameData(Record* records, uint32_t count) : records_(records), count_(count) {}

  // The record's index by binary search, or -1.
  int GetIndex(uint32_t key) const;

  // The variable's value read as T; false, with value unchanged, when the key is absent.
  template <Value T>
  bool GetVariable(uint32_t key, T& value) const {
    const std::byte* slot = find_slot(key);
    if (slot == nullptr) return false;
    if constexpr (std::is_same_v<T, bool>) {
      value = slot[0] != std::byte{0};
    } else {
      std::memcpy(&value, slot, sizeof(T));
    }
    return true;
  }

  // Copies the value into the start of the slot (one byte for a bool, four otherwise); an
  // absent key changes nothing.
  template <Value T>
  void SetVariable(uint32_t key, const T& value) {
    std::byte* slot = find_slot(key);
    if (slot == nullptr) return;
    if constexpr (std::is_same_v<T, bool>) {
      slot[0] = std::byte{value ? uint8_t{1} : uint8_t{0}};
    } else {
      std::memcpy(slot, &value, sizeof(T));
    }
  }

  uint32_t GetNumRecords() const { return count_; }

 private:
  std::byte* find_slot(uint32_t key) const {
    const int index = GetIndex(key);
    return index < 0 ? nullptr : records_[index].slot;
  }

  Record* records_ = nullptr;
  uint32_t count_ = 0;
};

// The store's manager: the natives use its table.
class Manager {
 public:
  GameData data;
};

// Never made by this game.
extern Manager* g_Manager;

// "GetBooleanVariable", "SetBooleanVariable", "GetIntegerVariable", "SetIntegerVariable",
// "GetFloatingPointVariable", "SetFloatingPointVariable", "GetIdentifierVariable",
// "SetIdentifierVariable".
extern const Qel::NativeFunctionInfo native_info[];
// Module "game_data", no script file; never registered by this game.
extern const Qel::ModuleInstaller GameDataInstaller;

}  // namespace GameData
