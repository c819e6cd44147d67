/*
 * Keeps the title's save files on internal storage for the memcard front. Every write goes through
 * a temporary file under "/tmp": write_file creates it, fills it, closes it and then moves it into
 * the home directory, deleting it if any step fails. A read opens the slot in the home directory
 * and pulls the whole size, rounded up to 32 bytes, into an aligned ReadBuffer before copying it
 * into the caller's block. Each failure goes through fail, which records a front error code in
 * error_ and returns false, so callers can return its result directly. Load and Save report every
 * outcome through LoadCallback and SaveCallback.
 */
#include "core/x_memcard_man.h"

#include <cstdio>
#include <cstring>

#include "core/memcard_banner.h"
#include "core/mem.h"
#include "platform/nand.h"

namespace Memcard {

WiiManager* g_WiiManager = nullptr;

namespace {

namespace Nand = Plat::Nand;

constexpr const char* kSlotName = "save";
constexpr const char* kSlotExtension = ".dat";
constexpr const char* kBannerName = "banner.bin";
constexpr uint8_t kOwnerReadWrite = Nand::kPermOwnerRead | Nand::kPermOwnerWrite;
constexpr uint32_t kReadMultiple = 32;

using Path = char[Nand::kMaxPath * 2 + 1];

// Builds "<home>/save<slot>.dat". Path has room for two maximum-length paths plus the terminator,
// and snprintf truncates rather than overruns.
void slot_path(Path& path, const char* home, int slot) {
  std::snprintf(path, sizeof(Path), "%s/%s%d%s", home, kSlotName, slot, kSlotExtension);
}

// The slot's temporary name: slot 2 gives "/tmp/save2.dat". write_file moves it from there into
// the home directory.
void temp_slot_path(Path& path, int slot) {
  std::snprintf(path, sizeof(Path), "/tmp/%s%d%s", kSlotName, slot, kSlotExtension);
}

// Create and move failures.
int placement_error(int32_t result) {
  // Corrupt storage and allocation failures get their own codes. Every other result, including any
  // not listed here, is a general error.
  if (result == Nand::kResultCorrupt) return kErrorBadData;
  if (result == Nand::kResultAllocFailed) return kErrorAllocationFailed;
  return kErrorGeneral;
}

int write_error(int32_t result) {
  // Authentication results and critical ECC results are both reported as authentication errors.
  if (result == Nand::kResultAuthentication || result == Nand::kResultEccCrit) return kErrorAuthentication;
  if (result == Nand::kResultCorrupt) return kErrorBadData;
  return kErrorGeneral;
}

int read_error(int32_t result) {
  if (result == Nand::kResultAuthentication || result == Nand::kResultEccCrit) return kErrorAuthentication;
  // Storage that is busy at read time is reported the same way as a failed allocation.
  if (result == Nand::kResultBusy || result == Nand::kResultAllocFailed) return kErrorAllocationFailed;
  if (result == Nand::kResultCorrupt) return kErrorBadData;
  return kErrorGeneral;
}

// The block read back from a slot, 32-byte aligned and rounded up to whole 32 bytes.
class ReadBuffer {
 public:
  // Rounds up to the next multiple of 32: 100 bytes gives 128, and 0 gives 0. The allocation has
  // 31 spare bytes so that an aligned start always fits.
  explicit ReadBuffer(uint32_t size) : rounded_((size + kReadMultiple - 1) / kReadMultiple * kReadMultiple) {
    allocation_ = Mem::Alloc(size_t{rounded_} + kReadMultiple - 1);
    if (allocation_ == nullptr) return;
    const auto address = reinterpret_cast<uintptr_t>(allocation_);
    // Moves to the next 32-byte boundary. An allocation at 20 mod 32 starts its bytes 12 later,
    // and an already aligned one gets offset 0 through the outer modulo.
    bytes_ = static_cast<uint8_t*>(allocation_) + (kReadMultiple - address % kReadMultiple) % kReadMultiple;
  }
  // Frees the original allocation, not the aligned pointer.
  ~ReadBuffer() { Mem::Free(allocation_); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;

  uint8_t* Bytes() const { return bytes_; }
  uint32_t Size() const { return rounded_; }

 private:
  uint32_t rounded_;
  void* allocation_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

}  // namespace

// Rounds up in 64 bits so that sizes near the 32-bit limit do not wrap: 20,000 bytes take 2
// blocks, 16,384 take 1 and 0 take 0.
uint32_t StorageBlocksNeeded(uint32_t bytes) {
  return static_cast<uint32_t>((uint64_t{bytes} + kStorageBlockBytes - 1) / kStorageBlockBytes);
}

// Converts back to bytes and rounds up to player blocks: 9 storage blocks are 147,456 bytes, which
// makes 2 player blocks.
uint32_t PlayerBlocksNeeded(uint32_t storage_blocks) {
  const uint64_t bytes = uint64_t{storage_blocks} * kStorageBlockBytes;
  return static_cast<uint32_t>((bytes + kPlayerBlockBytes - 1) / kPlayerBlockBytes);
}

bool WiiManager::fail(int code) {
  error_ = code;
  return false;
}

// The steps run in order: create, open, write, close, move. Each failure after the create deletes
// the temporary file so the next attempt can create it again. A write that returns fewer bytes
// than asked counts as a failure.
bool WiiManager::write_file(const char* temp_path, const void* bytes, uint32_t size) {
  int32_t result = Nand::Create(temp_path, kOwnerReadWrite, 0);
  if (result != Nand::kResultOk) return fail(placement_error(result));
  Nand::FileInfo file;
  if (Nand::Open(temp_path, &file, Nand::kAccessWrite) != Nand::kResultOk) {
    Nand::Delete(temp_path);
    return fail(kErrorGeneral);
  }
  result = Nand::Write(&file, bytes, size);
  if (result != static_cast<int32_t>(size)) {
    Nand::Close(&file);
    // A temporary file left behind would make every later create of it fail.
    Nand::Delete(temp_path);
    return fail(write_error(result));
  }
  if (Nand::Close(&file) != Nand::kResultOk) {
    Nand::Delete(temp_path);
    return fail(kErrorGeneral);
  }
  char home[Nand::kMaxPath + 1];
  result = Nand::GetHomeDir(home);
  // The move runs only once the home directory is known. A failed lookup takes the same cleanup
  // path as a failed move.
  if (result == Nand::kResultOk) result = Nand::Move(temp_path, home);
  if (result != Nand::kResultOk) {
    Nand::Delete(temp_path);
    return fail(placement_error(result));
  }
  return true;
}

bool WiiManager::save_game(const SaveData& data, int slot) {
  Path temp;
  temp_slot_path(temp, slot);
  return write_file(temp, data.data, data.size);
}

bool WiiManager::save_banner() {
  uint8_t* banner = static_cast<uint8_t*>(Mem::Alloc(kBannerBufferSize));
  if (banner == nullptr) return fail(kErrorAllocationFailed);
  BuildBanner(banner);
  Path temp;
  std::snprintf(temp, sizeof temp, "/tmp/%s", kBannerName);
  const bool written = write_file(temp, banner, kBannerFileSize);
  Mem::Free(banner);
  return written;
}

bool WiiManager::CreateSaveSlots(SaveData* data, int& blocks_needed) {
  if (data == nullptr) return fail(kErrorGeneral);
  // Four slots of the save's size plus the banner, in storage blocks. For example, a 20,000-byte
  // save with a one-block banner needs 4 × 2 + 1 = 9.
  const uint32_t need = kSlotCount * StorageBlocksNeeded(data->size) + StorageBlocksNeeded(kBannerFileSize);
  uint32_t answer = 0;
  const int32_t result = Nand::Check(need, kSaveFileCount, &answer);
  if (result != Nand::kResultOk) return fail(result == Nand::kResultAllocFailed ? kErrorAllocationFailed : kErrorGeneral);
  // Any nonzero answer means there is no room. Only the home-blocks and home-files bits choose a
  // code; other bits leave error_ as it was. blocks_needed is set in every case.
  if (answer != 0) {
    if ((answer & Nand::kCheckHomeBlocks) != 0) {
      error_ = kErrorInsufficientBlocks;
    } else if ((answer & Nand::kCheckHomeFiles) != 0) {
      error_ = kErrorInsufficientSpace;
    }
    blocks_needed = static_cast<int>(PlayerBlocksNeeded(need));
    return false;
  }
  // Slots are written in order and the banner last. A failure stops the run there, and the slots
  // already written stay.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!save_game(*data, slot)) return false;
  }
  return save_banner();
}

// The read must bring the whole rounded size; only then does the block take the bytes.
bool WiiManager::read_slot(const char* path, SaveData& data) {
  Nand::FileInfo file;
  // After a successful open, the file is closed on every path.
  if (Nand::Open(path, &file, Nand::kAccessRead) != Nand::kResultOk) return fail(kErrorFileNotFound);
  ReadBuffer buffer(data.size);
  if (buffer.Bytes() == nullptr) {
    Nand::Close(&file);
    return fail(kErrorAllocationFailed);
  }
  const int32_t result = Nand::Read(&file, buffer.Bytes(), buffer.Size());
  Nand::Close(&file);
  if (result != static_cast<int32_t>(buffer.Size())) return fail(read_error(result));
  // Only data.size bytes are copied; the padding up to the rounded size goes away with the buffer.
  if (data.size != 0) std::memcpy(data.data, buffer.Bytes(), data.size);
  return true;
}

bool WiiManager::Load(SaveData* data, int slot) {
  char home[Nand::kMaxPath + 1];
  bool loaded = false;
  // Refuses a null block, or a null buffer with a nonzero size. A zero-size block with no buffer
  // passes through.
  if (data == nullptr || (data->data == nullptr && data->size != 0)) {
    fail(kErrorGeneral);
  } else if (Nand::GetHomeDir(home) != Nand::kResultOk) {
    fail(kErrorGeneral);
  } else {
    Path path;
    slot_path(path, home, slot);
    loaded = read_slot(path, *data);
  }
  // Called on every outcome, with false as its second argument.
  LoadCallback(loaded, false, slot);
  return loaded;
}

bool WiiManager::Save(SaveData* data, int slot) {
  // An empty request would put an empty file in the place of a good one.
  const bool writable = data != nullptr && data->data != nullptr && data->size != 0;
  const bool saved = writable ? save_game(*data, slot) : fail(kErrorGeneral);
  SaveCallback(saved, false);
  return saved;
}

// Deletes slots 0 to 3 and then the banner. It stops at the first delete that fails, so the files
// after it stay.
bool WiiManager::Delete() {
  char home[Nand::kMaxPath + 1];
  if (Nand::GetHomeDir(home) != Nand::kResultOk) return fail(kErrorGeneral);
  Path path;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    slot_path(path, home, slot);
    if (Nand::Delete(path) != Nand::kResultOk) return fail(kErrorGeneral);
  }
  std::snprintf(path, sizeof path, "%s/%s", home, kBannerName);
  // The || records the error code through fail and yields its false.
  return Nand::Delete(path) == Nand::kResultOk || fail(kErrorGeneral);
}

bool WiiManager::Delete(int slot) {
  // A negative slot deletes every file instead.
  if (slot < 0) return Delete();
  SaveData data;
  // The slot is written again at once: without a save block to write, the save refuses and
  // reports it, and the old file stays.
  if (!GetSaveBlock(data)) return Save(&data, slot);
  char home[Nand::kMaxPath + 1];
  if (Nand::GetHomeDir(home) != Nand::kResultOk) return fail(kErrorGeneral);
  Path path;
  slot_path(path, home, slot);
  if (Nand::Delete(path) != Nand::kResultOk) return fail(kErrorGeneral);
  // Save reports its own outcome through SaveCallback; the true returned here covers only the
  // delete.
  Save(&data, slot);
  return true;
}

}  // namespace Memcard
