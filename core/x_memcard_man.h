#pragma once
// The save files on the console's internal storage: four slot files "save0.dat" to
// "save3.dat" and the banner "banner.bin" in the title's home directory. Each file is
// written under "/tmp" first and then moved into place, so a failed write leaves the file
// before it untouched. Storage failures become the front's error codes.

#include <cstdint>

#include "core/memcard_man.h"

namespace Memcard {

inline constexpr int kSlotCount = 4;
// Storage is counted in blocks of 16,384 bytes; the player is shown blocks of eight of them.
inline constexpr uint32_t kStorageBlockBytes = 16'384;
inline constexpr uint32_t kPlayerBlockBytes = 131'072;
// The four slots and the banner.
inline constexpr uint32_t kSaveFileCount = 5;

class WiiManager final : public Manager {
 public:
  WiiManager() = default;

  // Makes the four slots from `data` and the banner when the storage has room for all of
  // them: false at the first failure. Without room nothing is written and `blocks_needed`
  // says how many of the player's blocks they take.
  bool CreateSaveSlots(SaveData* data, int& blocks_needed);

  bool AutoLoad(SaveData* data, int slot) override { return Load(data, slot); }
  bool AutoSave(SaveData* data, int slot) override { return Save(data, slot); }
  // Reads the slot whole into data (its size rounded up to 32 bytes must come back);
  // `data` changes only when the read succeeded.
  bool Load(SaveData* data, int slot) override;
  // Refuses an empty request (no block, or none of its bytes) with error 0.
  bool Save(SaveData* data, int slot) override;
  // Stops at the first file that cannot be deleted.
  bool Delete() override;
  // A slot deleted is written again with the current save block (reported through Save);
  // without a save block nothing is deleted and the refused save is reported. A negative
  // slot deletes everything.
  bool Delete(int slot) override;

 private:
  bool save_game(const SaveData& data, int slot);
  bool save_banner();
  // Writes the bytes to the temporary file and moves it into the home directory.
  bool write_file(const char* temp_path, const void* bytes, uint32_t size);
  bool read_slot(const char* path, SaveData& data);
  bool fail(int code);
};

extern WiiManager* g_WiiManager;

// Storage blocks for a file of `bytes`.
uint32_t StorageBlocksNeeded(uint32_t bytes);
// Player blocks for that many storage blocks.
uint32_t PlayerBlocksNeeded(uint32_t storage_blocks);

}  // namespace Memcard
