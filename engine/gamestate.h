#pragma once
// The game state: the named, fixed-size data blocks ("entries") the game keeps for its
// whole run, declared by the configuration module "gamestate/gamestate_config". Entries
// marked "save" lie in one save block that the save files carry byte for byte; it holds
// the sections "global", "player" and "levels", which can also be restored one at a time.
// The other entries lie in a heap of their own that is never saved.
//
// The save block (big-endian, every byte not written is 0xDC):
//   0   2, then 12 (written, never read)
//   2   "global" section, its budget + 1 bytes (only when it has entries)
//       "player" section, likewise
//       "levels" section, likewise
//       saved entries with no section flag
// An entry is a 12-byte descriptor {key u32, size u32, flags u8, 3 bytes not written} at
// the next multiple of 32, its data 32 bytes after it. Each entry costs a budget of
// 64 + ((size + 62) rounded down to a multiple of 32) bytes; the saved length is the sum
// of the sections' budgets and those of the entries after them.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/mem_quickheap.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Obj {

namespace GameStateFlag {
inline constexpr uint8_t kInitialized = 0x80;  // the data was cleared since the last reset
inline constexpr uint8_t kSave = 0x40;
inline constexpr uint8_t kGlobal = 0x20;
inline constexpr uint8_t kPlayer = 0x10;
inline constexpr uint8_t kLevels = 0x08;
inline constexpr uint8_t kBitField = 0x04;
inline constexpr uint8_t kSections = kGlobal | kPlayer | kLevels;
}  // namespace GameStateFlag

inline constexpr uint32_t kGameStateDescriptorSize = 12;
inline constexpr uint32_t kGameStateAlign = 32;
inline constexpr uint8_t kGameStateFill = 0xDC;
// Room the save block has beyond the saved length: its header, a byte per section and the
// slack of the first alignment.
inline constexpr uint32_t kSaveBlockExtra = 36;

// What one entry of the given size takes of its heap, alignment included.
constexpr uint32_t GameStateBudget(uint32_t size) { return 64 + ((size + 62) & ~uint32_t{31}); }

// One entry as the configuration declares it: key (id + the group's label), size and the
// flags without kInitialized.
struct GameStateDeclaration {
  checksum32 key = 0;
  uint32_t size = 0;
  uint8_t flags = 0;
};

// One declared entry: its descriptor and data in the heap that holds it.
class GameStateEntry : public Mem::Allocated {
 public:
  GameStateEntry(uint8_t* descriptor, uint8_t* data, uint32_t size, checksum32 key = 0, uint8_t flags = 0);
  GameStateEntry(const GameStateEntry&) = delete;
  GameStateEntry& operator=(const GameStateEntry&) = delete;

  // Set from the configuration; a loaded save image does not change it.
  checksum32 GetKey() const { return node_.GetKey(); }
  uint8_t* GetDescriptor() const { return descriptor_; }
  uint8_t* GetData() const { return data_; }
  // The size the configuration gave the entry: all of the data an owner may use, whatever
  // size a loaded image's descriptor claims.
  uint32_t GetSize() const { return size_; }

  // The configured flags, with kInitialized as the descriptor holds it. A loaded save image
  // is outside input: its flags byte counts only for kInitialized, and only while its
  // descriptor still names this entry (the configured key and size); otherwise the entry
  // reads as not initialised, so its owner starts afresh.
  uint8_t GetFlags() const;
  bool HasFlag(uint8_t flag) const { return (GetFlags() & flag) != 0; }
  bool IsInitialized() const { return HasFlag(GameStateFlag::kInitialized); }
  // Writes the whole descriptor: key, size and flags.
  void SetInitialized(bool initialized);

 private:
  bool descriptor_names_entry() const;

  Link::KeyedNode<GameStateEntry> node_{this};
  uint8_t* descriptor_;
  uint8_t* data_;
  uint32_t size_;
  checksum32 key_;
  uint8_t flags_;  // as configured, without kInitialized

  friend class GameStateManager;
};

class GameStateManager : public Mem::Allocated {
 public:
  static constexpr unsigned int kHashBits = 4;

  // Makes g_GameStateManager (the constructor does the whole build) and registers
  // "game_state" with the script machine; true, also when it exists already.
  static bool Setup();
  // Destroys g_GameStateManager with every entry and block.
  static void Shutdown();

  GameStateManager(const GameStateManager&) = delete;
  GameStateManager& operator=(const GameStateManager&) = delete;

  // With use_label the key current label + id first; then (and without use_label) the
  // plain id. Of two entries with one key the one declared first. Null when none.
  GameStateEntry* GetEntryByName(checksum32 id, bool use_label) const;

  // Clears the initialised flag of every entry.
  void Reset();
  // Clears it for the entries of a kind: "save", "global", "player", "levels" (saved or
  // not) or "nosave" (by checksum). Any other kind changes nothing.
  void Reset(checksum32 kind);

  // 0 and any unknown id: the save block; "global", "player", "levels": that section
  // (null when it has no entries; everything is null without a configuration).
  uint8_t* GetSaveData(uint32_t section) const;
  // 0 and any unknown id: the saved length; a section: its size (budget + 1), 0 without
  // entries.
  uint32_t GetSaveDataSize(uint32_t section) const;
  // Copies size bytes to the start of the section chosen as for GetSaveData, only when
  // they fit in it (GetSaveDataSize); otherwise nothing happens.
  void SetSaveHeap(const char* data, uint32_t size, uint32_t section);
  // Restores the section chosen as for GetSaveData from a whole saved image of
  // image_size bytes: the section's bytes are taken at its own distance from the block's
  // start, and only as far as the image reaches; the rest of the section keeps what it
  // holds. False, with nothing changed, when the section has no storage.
  bool RestoreSaveSection(const char* image, uint32_t image_size, uint32_t section);

  checksum32 GetCurrentLabel() const { return current_label_; }
  void SetCurrentLabel(checksum32 label) { current_label_ = label; }

  uint32_t GetNumEntries() const { return nosave_.count + saved_.count; }
  uint32_t GetNumSavedEntries() const { return saved_.count; }

 private:
  // A count of entries, their byte budget and the heap they lie in.
  struct Store {
    uint32_t count = 0;
    uint32_t budget = 0;
    Mem::QuickHeap* heap = nullptr;
  };

  GameStateManager();
  ~GameStateManager();

  void build();
  void count(const GameStateDeclaration& entry);
  void create_nosave_heap();
  void create_save_block();
  void place(const GameStateDeclaration& entry);
  Mem::QuickHeap* heap_for(uint8_t flags) const;
  const Store* section(uint32_t id) const;

  Store nosave_;
  Store saved_;
  Store global_;
  Store player_;
  Store levels_;
  checksum32 current_label_ = 0;
  Link::HashTable<GameStateEntry> buckets_{kHashBits};
  // The budget of the saved entries that set no section flag, and the saved length: the
  // sections' budgets and that one. A configuration that sets at most one section flag
  // per entry gives the saved budget; one that sets more counts those entries in each
  // section, and the block is sized from what is carved.
  uint32_t rest_budget_ = 0;
  uint32_t saved_length_ = 0;
};

extern GameStateManager* g_GameStateManager;

// A small allocator over the data of one entry, for owners that keep several pieces there
// (state machines, spawn controls). Statically placed instances serve them.
class GameStateMemoryManager {
 public:
  GameStateMemoryManager() = default;
  virtual ~GameStateMemoryManager() = default;
  GameStateMemoryManager(const GameStateMemoryManager&) = delete;
  GameStateMemoryManager& operator=(const GameStateMemoryManager&) = delete;

  // Binds to the entry (GetEntryByName). True only when the entry was not initialised: its
  // data is then zeroed and the flag set, so the caller starts fresh. False when already
  // bound (nothing changes), when there is no such entry, or when the data is kept.
  bool Initialize(checksum32 id, bool use_label);
  // With clear, the recorded entry's initialised flag goes; then unbinds (the entry stays
  // recorded).
  void Reset(bool clear);
  // The next size bytes at a multiple of align (a power of two). Null once the pieces
  // would reach past the entry's data; the cursor stays moved, so later requests fail too.
  void* Get(int size, int align);

  GameStateEntry* GetEntry() const { return entry_; }
  uint8_t* GetBase() const { return base_; }
  uint32_t GetSize() const { return size_; }

 private:
  GameStateEntry* entry_ = nullptr;
  uint8_t* base_ = nullptr;
  uintptr_t cursor_ = 0;
  // The configuration's size of the entry, never a descriptor's from a loaded image.
  uint32_t size_ = 0;
};

// "SetBit", "GetBit", "GetData", "ResetData", "GetSaveData", "Reset", "SetCurrentLabel".
extern const Qel::NativeFunctionInfo game_state_native_info[];
// Module "game_state", no script file.
extern const Qel::ModuleInstaller GAMESTATE_Module;

}  // namespace Obj
