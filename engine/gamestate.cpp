/*
 * Builds the game state from the configuration module in two passes. The first pass counts each
 * declared entry into the budgets of its stores. The heaps are then made from those budgets: a
 * nosave heap, and a save block with the three section heaps carved inside it. The second pass
 * carves each entry's descriptor and data and files the entry in the hash table by key. Lookups,
 * resets and save-image copies then work on those entries and blocks; GameStateMemoryManager hands
 * out pieces of one entry's data, and the "game_state" natives give scripts access to entries, the
 * save block and the current label.
 */
#include "engine/gamestate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

// Set by Setup and cleared by Shutdown; every native and GameStateMemoryManager checks it for null
// before use.
GameStateManager* g_GameStateManager = nullptr;

namespace {

using Qel::HBHandle;
using Qel::Variant;

// Loaded once in build and released before the second heap tidy, so its script objects can be
// collected.
constexpr const char* kConfigModule = "gamestate/gamestate_config";
// The two top-level variables read, in this order; the second is one identifier.
constexpr const char* kConfigVariables[] = {"gamestate", "gamestate_auto.gamestate"};

// Written into the first two bytes of the save block by create_save_block.
constexpr uint8_t kHeaderFirst = 2;
constexpr uint8_t kHeaderSecond = 12;
// The header is carved first, so every section and saved entry lies after these bytes.
constexpr uint32_t kHeaderSize = 2;

// Config keys, Reset kinds and section ids are all compared as CRCs of their names.
checksum32 crc(const char* text) { return Crc::GenerateCRCFromString(text); }

// A full collection and a compaction, so the blocks are taken from a tidy script heap.
void tidy_script_heap() {
  // Without a script host there is nothing to tidy; build then returns at its own null check.
  if (Script::g_Manager == nullptr || Script::g_Manager->GetMachine() == nullptr) return;
  Script::g_Manager->GetMachine()->CollectGarbage(0);
  Script::g_Manager->GetMachine()->CompactHeap();
}

// A struct member read as T; false when it is absent or of another type.
template <typename T>
bool member(const HBHandle<Qel::StructInterface>& fields, const char* key, T& out) {
  // The lookup and the typed read must both succeed, so a member of another type reads as absent.
  Variant value;
  return fields->GetValueByKeyCRC(crc(key), value) && value.Get(out);
}

// An absent or non-boolean member counts as false, so flags default to off.
bool flag(const HBHandle<Qel::StructInterface>& fields, const char* key) {
  bool value = false;
  return member(fields, key, value) && value;
}

// An entry's declaration; false when it has no identifier "id".
bool read_declaration(const HBHandle<Qel::StructInterface>& fields, checksum32 label,
                      GameStateDeclaration& out) {
  // An "id" that is present but not an identifier also rejects the entry.
  HBHandle<Qel::IdentInterface> id;
  if (!member(fields, "id", id) || !id) return false;
  int size = 0;
  // A missing "size" leaves 0, giving an entry with only the descriptor's budget.
  member(fields, "size", size);
  // The label is added, not mixed in, so GetEntryByName finds grouped entries with current_label_
  // + id, and ungrouped ones under label 0 by the plain id.
  out.key = id->CRC() + label;
  out.size = static_cast<uint32_t>(size);
  // kInitialized is never taken from the configuration; it lives only in the descriptor.
  out.flags = 0;
  if (flag(fields, "save")) out.flags |= GameStateFlag::kSave;
  if (flag(fields, "global")) out.flags |= GameStateFlag::kGlobal;
  if (flag(fields, "player")) out.flags |= GameStateFlag::kPlayer;
  if (flag(fields, "levels")) out.flags |= GameStateFlag::kLevels;
  if (flag(fields, "bit_field")) out.flags |= GameStateFlag::kBitField;
  return true;
}

// Hands visit every entry of the array in declaration order, descending into groups in
// place: a struct with an identifier "label" is a group, whose "allocations" are declared
// under that label (an inner label replaces the outer one). Anything not a struct is
// skipped.
template <class Visit>
void walk_array(const HBHandle<Qel::ArrayInterface>& array, checksum32 label, Visit& visit) {
  // Groups recurse with their own label, so a group nested in a group declares under the innermost
  // label only.
  const int count = array->Entries();
  for (int i = 0; i < count; ++i) {
    Variant element;
    HBHandle<Qel::StructInterface> fields;
    // An unreadable or non-struct element is skipped without ending the walk.
    if (!array->GetValueByIndex(i, element) || !element.Get(fields) || !fields) continue;
    HBHandle<Qel::IdentInterface> group_label;
    if (member(fields, "label", group_label) && group_label) {
      HBHandle<Qel::ArrayInterface> allocations;
      if (member(fields, "allocations", allocations) && allocations) {
        walk_array(allocations, group_label->CRC(), visit);
      }
      // A group is never an entry itself, even when it has no "allocations".
      continue;
    }
    GameStateDeclaration declaration;
    if (read_declaration(fields, label, declaration)) visit(declaration);
  }
}

// Both passes in build must walk the same declarations in the same order, because place relies on
// the budgets that count summed.
template <class Visit>
void walk_configuration(const Qel::Handle<Qel::ModuleInterface>& config, Visit visit) {
  // Top-level entries start with label 0, so their key is the bare id CRC.
  for (const char* variable : kConfigVariables) {
    HBHandle<Qel::ArrayInterface> array;
    if (config->Get(variable, array) && array) walk_array(array, 0, visit);
  }
}

}  // namespace

// ---- GameStateEntry ---------------------------------------------------------------------

GameStateEntry::GameStateEntry(uint8_t* descriptor, uint8_t* data, uint32_t size, checksum32 key,
                               uint8_t flags)
    : descriptor_(descriptor),
      data_(data),
      size_(size),
      key_(key),
      flags_(static_cast<uint8_t>(flags & ~GameStateFlag::kInitialized)) {}

// The descriptor only vouches for kInitialized while its big-endian key (bytes 0 to 3) and size
// (bytes 4 to 7) match the configured ones.
bool GameStateEntry::descriptor_names_entry() const {
  return Bytes::LoadBE32(descriptor_) == key_ && Bytes::LoadBE32(descriptor_ + 4) == size_;
}

uint8_t GameStateEntry::GetFlags() const {
  // A descriptor overwritten by a save image of another layout therefore reads as not initialised.
  const bool initialized = descriptor_names_entry() && (descriptor_[8] & GameStateFlag::kInitialized) != 0;
  return static_cast<uint8_t>(flags_ | (initialized ? GameStateFlag::kInitialized : 0));
}

void GameStateEntry::SetInitialized(bool initialized) {
  // Rewriting key and size each time makes the descriptor name this entry again, so GetFlags
  // trusts the flags byte that follows.
  Bytes::StoreBE32(descriptor_, key_);
  Bytes::StoreBE32(descriptor_ + 4, size_);
  descriptor_[8] = static_cast<uint8_t>(flags_ | (initialized ? GameStateFlag::kInitialized : 0));
}

// ---- GameStateManager -------------------------------------------------------------------

bool GameStateManager::Setup() {
  // A second call keeps the existing manager, so the configuration is built only once.
  if (g_GameStateManager == nullptr) g_GameStateManager = new GameStateManager();
  if (Script::g_Manager != nullptr && Script::g_Manager->GetMachine() != nullptr) {
    Script::g_Manager->GetMachine()->RegisterModule(&GAMESTATE_Module);
  }
  return true;
}

void GameStateManager::Shutdown() {
  delete g_GameStateManager;
  g_GameStateManager = nullptr;
}

// The whole build runs here, so a missing script host or configuration leaves a manager with no
// entries and no heaps.
GameStateManager::GameStateManager() { build(); }

GameStateManager::~GameStateManager() {
  Link::HashTable<GameStateEntry>::Iterator walk;
  // Entries are deleted first; their descriptors and data lie in the heaps freed below and need no
  // freeing of their own.
  for (GameStateEntry* entry = walk.GetFirst(buckets_); entry; entry = walk.GetNext()) {
    delete entry;
  }
  // The sections lie inside the save block: they go first.
  for (Store* store : {&global_, &player_, &levels_, &saved_, &nosave_}) {
    Mem::Delete(store->heap);
    store->heap = nullptr;
  }
}

void GameStateManager::build() {
  // Tidying before loading lets the blocks be allocated from a compacted script heap.
  tidy_script_heap();
  if (Script::g_Manager == nullptr) return;
  Qel::Handle<Qel::ModuleInterface> config =
      Script::g_Manager->LoadModule(kConfigModule, Qel::Handle<Qel::ThreadInterface>());
  if (!config) return;
  walk_configuration(config, [this](const GameStateDeclaration& entry) { count(entry); });
  // Both heaps must exist before the second walk, since place only carves from heaps that heap_for
  // returns.
  create_nosave_heap();
  create_save_block();
  walk_configuration(config, [this](const GameStateDeclaration& entry) { place(entry); });
  // Dropping the handle before the final tidy lets the configuration's objects be collected.
  config = Qel::Handle<Qel::ModuleInterface>();
  tidy_script_heap();
}

void GameStateManager::count(const GameStateDeclaration& entry) {
  // For size 10: (10 + 62) & ~31 = 64, plus 64 = 128; for size 0 the budget is 96.
  const uint32_t budget = GameStateBudget(entry.size);
  if ((entry.flags & GameStateFlag::kSave) == 0) {
    ++nosave_.count;
    nosave_.budget += budget;
    return;
  }
  ++saved_.count;
  saved_.budget += budget;
  // Entries with no section flag are counted only here, at the tail of the saved length.
  if ((entry.flags & GameStateFlag::kSections) == 0) rest_budget_ += budget;
  const std::pair<uint8_t, Store*> sections[] = {
      {GameStateFlag::kGlobal, &global_}, {GameStateFlag::kPlayer, &player_},
      {GameStateFlag::kLevels, &levels_}};
  // An entry with several section flags is counted in each of them, though place puts it only in
  // the first that heap_for picks.
  for (const auto& [section_flag, store] : sections) {
    if ((entry.flags & section_flag) == 0) continue;
    ++store->count;
    store->budget += budget;
  }
}

void GameStateManager::create_nosave_heap() {
  if (nosave_.budget == 0) return;
  // The nosave heap is sized exactly to the summed budgets.
  nosave_.heap = Mem::New<Mem::QuickHeap>(nosave_.budget, 0u);
  if (nosave_.heap != nullptr && nosave_.heap->GetStart() != nullptr) {
    // The fill marks every byte that no descriptor or data has written.
    std::memset(nosave_.heap->GetStart(), kGameStateFill, nosave_.budget);
  }
}

void GameStateManager::create_save_block() {
  if (saved_.budget == 0) return;
  // The section budgets are summed before the per-section byte below is added; kSaveBlockExtra
  // covers those bytes, the header and the first alignment's slack (2 + 3 + 31 = 36).
  saved_length_ = global_.budget + player_.budget + levels_.budget + rest_budget_;
  const uint32_t room = saved_length_ + kSaveBlockExtra;
  saved_.heap = Mem::New<Mem::QuickHeap>(room, kGameStateAlign);
  if (saved_.heap == nullptr || saved_.heap->GetStart() == nullptr) return;
  std::memset(saved_.heap->GetStart(), kGameStateFill, room);
  // The header is carved without alignment at the block's start, before any section.
  auto* header = static_cast<uint8_t*>(saved_.heap->Alloc(kHeaderSize, 0));
  header[0] = kHeaderFirst;
  header[1] = kHeaderSecond;
  // Sections are carved in the order global, player, levels; saved entries without a section flag
  // are carved later by place from what remains.
  for (Store* store : {&global_, &player_, &levels_}) {
    if (store->budget == 0) continue;
    // The extra byte stays in the section's budget, so GetSaveDataSize reports budget + 1.
    store->budget += 1;
    auto* bytes = static_cast<char*>(saved_.heap->Alloc(store->budget, 0));
    // Each section heap is a sub-heap over bytes of the save block, which is why the destructor
    // frees the sections first.
    if (bytes != nullptr) store->heap = Mem::New<Mem::QuickHeap>(bytes, store->budget);
  }
}

Mem::QuickHeap* GameStateManager::heap_for(uint8_t flags) const {
  // Priority is nosave, then global, player, levels, then the block itself.
  if ((flags & GameStateFlag::kSave) == 0) return nosave_.heap;
  if (flags & GameStateFlag::kGlobal) return global_.heap;
  if (flags & GameStateFlag::kPlayer) return player_.heap;
  if (flags & GameStateFlag::kLevels) return levels_.heap;
  return saved_.heap;
}

void GameStateManager::place(const GameStateDeclaration& entry) {
  Mem::QuickHeap* heap = heap_for(entry.flags);
  if (heap == nullptr) return;
  // The descriptor and the data each start at a multiple of 32, which the entry's budget already
  // allows for.
  auto* descriptor = static_cast<uint8_t*>(heap->Alloc(kGameStateDescriptorSize, kGameStateAlign));
  if (descriptor == nullptr) return;
  auto* data = static_cast<uint8_t*>(heap->Alloc(entry.size, kGameStateAlign));
  if (data == nullptr) return;
  auto* created = new GameStateEntry(descriptor, data, entry.size, entry.key, entry.flags);
  if (created == nullptr) return;
  // The descriptor's key, size and flags; bytes 9 to 11 keep the fill.
  created->SetInitialized(false);
  // When the table refuses the key, the entry object is deleted but its carved bytes stay in the
  // heap.
  if (!buckets_.Insert(&created->node_, entry.key)) delete created;
}

GameStateEntry* GameStateManager::GetEntryByName(checksum32 id, bool use_label) const {
  if (use_label) {
    // A labelled miss falls back to the plain id, so ungrouped entries stay reachable while a
    // label is set.
    if (GameStateEntry* labelled = buckets_.Find(current_label_ + id)) return labelled;
  }
  return buckets_.Find(id);
}

void GameStateManager::Reset() {
  Link::HashTable<GameStateEntry>::Iterator walk;
  for (GameStateEntry* entry = walk.GetFirst(buckets_); entry; entry = walk.GetNext()) {
    entry->SetInitialized(false);
  }
}

void GameStateManager::Reset(checksum32 kind) {
  uint8_t mask = 0;
  // with tells whether an entry is reset when it has the mask or when it lacks it.
  bool with = true;
  if (kind == crc("save")) {
    mask = GameStateFlag::kSave;
  } else if (kind == crc("global")) {
    mask = GameStateFlag::kGlobal;
  } else if (kind == crc("player")) {
    mask = GameStateFlag::kPlayer;
  } else if (kind == crc("levels")) {
    mask = GameStateFlag::kLevels;
  } else if (kind == crc("nosave")) {
    // "nosave" selects the entries without kSave, by inverting the test below.
    mask = GameStateFlag::kSave;
    with = false;
  } else {
    return;
  }
  Link::HashTable<GameStateEntry>::Iterator walk;
  for (GameStateEntry* entry = walk.GetFirst(buckets_); entry; entry = walk.GetNext()) {
    // The mask never includes kInitialized, so the test depends only on configured flags.
    if (entry->HasFlag(mask) == with) entry->SetInitialized(false);
  }
}

const GameStateManager::Store* GameStateManager::section(uint32_t id) const {
  // Id 0 and unknown ids both return null here, which callers read as the whole save block.
  if (id == 0) return nullptr;
  if (id == crc("global")) return &global_;
  if (id == crc("player")) return &player_;
  if (id == crc("levels")) return &levels_;
  return nullptr;
}

uint8_t* GameStateManager::GetSaveData(uint32_t section_id) const {
  const Store* store = section(section_id);
  // With no configuration every heap is null, so the result is null.
  const Mem::QuickHeap* heap = store != nullptr ? store->heap : saved_.heap;
  return heap != nullptr ? reinterpret_cast<uint8_t*>(heap->GetStart()) : nullptr;
}

uint32_t GameStateManager::GetSaveDataSize(uint32_t section_id) const {
  const Store* store = section(section_id);
  // The whole block reports saved_length_, not the room allocated, so the header's extra bytes are
  // not included.
  if (store == nullptr) return saved_.heap != nullptr ? saved_length_ : 0;
  return store->heap != nullptr ? store->budget : 0;
}

void GameStateManager::SetSaveHeap(const char* data, uint32_t size, uint32_t section_id) {
  uint8_t* target = GetSaveData(section_id);
  // Oversized data is refused whole rather than truncated.
  if (target == nullptr || data == nullptr || size > GetSaveDataSize(section_id)) return;
  std::memcpy(target, data, size);
}

bool GameStateManager::RestoreSaveSection(const char* image, uint32_t image_size,
                                          uint32_t section_id) {
  // Block and section pointers are taken together, so the section's offset in a saved image
  // matches its offset in the live block.
  uint8_t* target = GetSaveData(section_id);
  uint8_t* block = GetSaveData(0);
  if (target == nullptr || block == nullptr || image == nullptr) return false;
  const auto offset = static_cast<uint32_t>(target - block);
  // An image too short to reach the section leaves it untouched but still reports success.
  if (offset >= image_size) return true;
  // For the whole block the offset is 0, so up to saved_length_ bytes are copied from the image's
  // start.
  const uint32_t size = std::min(GetSaveDataSize(section_id), image_size - offset);
  std::memcpy(target, image + offset, size);
  return true;
}

// ---- GameStateMemoryManager ---------------------------------------------------------------

bool GameStateMemoryManager::Initialize(checksum32 id, bool use_label) {
  // A bound manager must be Reset before it can bind again.
  if (base_ != nullptr) return false;
  entry_ = g_GameStateManager != nullptr ? g_GameStateManager->GetEntryByName(id, use_label)
                                         : nullptr;
  if (entry_ == nullptr) return false;
  // The binding happens before the initialised test, so a false return for kept data still leaves
  // the manager usable over that data.
  base_ = entry_->GetData();
  cursor_ = reinterpret_cast<uintptr_t>(base_);
  size_ = entry_->GetSize();
  if (entry_->IsInitialized()) return false;
  // Only a fresh entry is zeroed; kept data, such as that restored from a save, is left as loaded.
  std::memset(base_, 0, size_);
  entry_->SetInitialized(true);
  return true;
}

void GameStateMemoryManager::Reset(bool clear) {
  // entry_ is kept, so a later Reset(true) still reaches the same entry.
  if (clear && entry_ != nullptr) entry_->SetInitialized(false);
  base_ = nullptr;
  cursor_ = 0;
  size_ = 0;
}

void* GameStateMemoryManager::Get(int size, int align) {
  const auto base = reinterpret_cast<uintptr_t>(base_);
  // A negative size would move the cursor back, ahead of the data: it fails like a piece
  // too big, and so does everything after it.
  if (size < 0) {
    cursor_ = base + size_ + 1;
    return nullptr;
  }
  // An align of 0, 1 or a negative value means no alignment.
  const uintptr_t alignment = align > 1 ? static_cast<uintptr_t>(align) : 1;
  // With the cursor at base + 5 and align 8, the piece starts at base + 8; a size of 4 moves the
  // cursor to base + 12, which fails for a 10-byte entry.
  const uintptr_t piece = (cursor_ + alignment - 1) & ~(alignment - 1);
  cursor_ = piece + static_cast<uintptr_t>(size);
  // An unbound manager always fails here, since base_ is null.
  if (base_ == nullptr || cursor_ - base > size_) return nullptr;
  return reinterpret_cast<void*>(piece);
}

// ---- "game_state" -------------------------------------------------------------------------

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Builtin::Argument;
using Qel::Builtin::ValueArgument;

// The type tag that data_pointer gives every pointer handed to scripts.
constexpr int16_t kDataPointerType = static_cast<int16_t>(0xFFFF);

bool ident_argument(const Params* params, int i, checksum32& out) {
  HBHandle<Qel::IdentInterface> ident;
  // A missing argument and a non-identifier one both fail.
  if (!Argument(params, i, ident) || !ident) return false;
  out = ident->CRC();
  return true;
}

bool is_type(const Params* params, int i, int type) {
  return ValueArgument(params, i).Type() == type;
}

// The entry an identifier argument names, without a label.
GameStateEntry* entry_argument(const Params* params) {
  // Labels are ignored here, so scripts must name grouped entries by their full key.
  checksum32 id = 0;
  if (g_GameStateManager == nullptr || !ident_argument(params, 0, id)) return nullptr;
  return g_GameStateManager->GetEntryByName(id, false);
}

Qel::UserPointer data_pointer(void* data) { return {data, kDataPointerType}; }

// Bits of "bit_field" entries mean nothing yet: the bit natives only check their arguments.
void s_set_bit(Handle<ThreadInterface>, Params* params, Variant& result) {
  // The result is true only when the arguments are an identifier, an integer and a boolean, in
  // that order.
  result = is_type(params, 0, Qel::VarType::Ident) && is_type(params, 1, Qel::VarType::Integer) &&
           is_type(params, 2, Qel::VarType::Boolean);
}

void s_get_bit(Handle<ThreadInterface>, Params* params, Variant& result) {
  // With well-typed arguments the result is left as the caller set it; otherwise it becomes 0.
  if (is_type(params, 0, Qel::VarType::Ident) && is_type(params, 1, Qel::VarType::Integer)) return;
  result = 0;
}

void s_get_data(Handle<ThreadInterface>, Params* params, Variant& result) {
  GameStateEntry* entry = entry_argument(params);
  if (entry == nullptr) {
    // An unknown entry gives the integer 0 rather than a data pointer.
    result = 0;
    return;
  }
  result = data_pointer(entry->GetData());
}

void s_reset_data(Handle<ThreadInterface>, Params* params, Variant&) {
  // Only the flag is cleared; the data is zeroed by the next owner's Initialize.
  if (GameStateEntry* entry = entry_argument(params)) entry->SetInitialized(false);
}

void s_get_save_data(Handle<ThreadInterface>, Params*, Variant& result) {
  // Always the whole block, never a section.
  result = data_pointer(g_GameStateManager != nullptr ? g_GameStateManager->GetSaveData(0) : nullptr);
}

void s_reset(Handle<ThreadInterface>, Params* params, Variant& result) {
  if (g_GameStateManager != nullptr) {
    checksum32 kind = 0;
    // A non-identifier or missing argument resets every entry; an unknown identifier resets
    // nothing.
    if (ident_argument(params, 0, kind)) {
      g_GameStateManager->Reset(kind);
    } else {
      g_GameStateManager->Reset();
    }
  }
  // The result is true whether or not anything was reset.
  result = true;
}

void s_set_current_label(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 label = 0;
  // A missing or non-identifier argument leaves the current label unchanged.
  if (g_GameStateManager != nullptr && ident_argument(params, 0, label)) {
    g_GameStateManager->SetCurrentLabel(label);
  }
}

}  // namespace

// The null entry ends the table.
const Qel::NativeFunctionInfo game_state_native_info[] = {
    {"SetBit", &s_set_bit, 0},
    {"GetBit", &s_get_bit, 0},
    {"GetData", &s_get_data, 0},
    {"ResetData", &s_reset_data, 0},
    {"GetSaveData", &s_get_save_data, 0},
    {"Reset", &s_reset, 0},
    {"SetCurrentLabel", &s_set_current_label, 0},
    {nullptr, nullptr, 0},
};

// Registered with the script machine by Setup.
const Qel::ModuleInstaller GAMESTATE_Module("game_state", game_state_native_info);

}  // namespace Obj
