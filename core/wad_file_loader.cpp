/*
 * Serves the files of one disc folder as a WAD that has no directory. A name becomes a disc path
 * under a root, the file is read whole into its own counted blackout block, and its Record is kept
 * in a 1024-bucket chain table keyed by the name's checksum. GetFile by name loads a file the
 * first time it is asked for. Lookups by checksum only see what is already cached. Path building
 * and table access run under the manager's lock, because disc_path writes into the loader's single
 * path buffer and records unlink themselves from the shared buckets.
 */
#include "core/wad_file_loader.h"

#include <climits>
#include <cstring>

#include "core/mem.h"
#include "core/wad_manager.h"
#include "core/wad_mem_file.h"

namespace Wad {

namespace {

inline constexpr uint32_t kSizeMode = File::kModeAsset | File::kModeDirect;  // 68

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_absolute(const char* name) {
  // A leading slash or backslash counts as absolute, and so does a letter followed by a colon,
  // such as "C:".
  return is_separator(name[0]) || (is_letter(name[0]) && name[1] == ':');
}

}  // namespace

// One loaded file: a block of its own (or none for an empty file), registered as a counted
// blackout range of which the record holds one reference.
class FileLoader::Record : public FileData {
 public:
  Record(FileLoader& loader, checksum32 name) : loader_(loader), name_(name) {}

  // The manager's lock is taken before unlinking, so a concurrent find never walks onto a record
  // that is being freed.
  void Delete() override {
    ScopedLock locked(loader_.manager_.GetLock());
    loader_.unlink(this);
    delete this;
  }
  char* Data() override { return data_; }
  int Size() override { return static_cast<int>(size_); }
  checksum32 Name() override { return name_; }

  // Reads the stream's whole length into a block aligned to `align` from the current
  // allocator; false when the block or the read fails.
  bool Fill(File::Stream& stream, int align) {
    const uint32_t length = stream.GetLength();
    // Size reports an int, so a longer file is refused.
    if (length > INT_MAX) return false;
    // An empty file keeps a null data pointer and no block, yet it still counts as a successful
    // load and gets cached.
    if (length == 0) return true;
    const uint32_t alignment = align > 1 ? static_cast<uint32_t>(align) : 0;
    const uint64_t bytes = uint64_t{length} + alignment;
    if (bytes > UINT32_MAX || Mem::g_Manager == nullptr) return false;
    auto* block = static_cast<char*>(Mem::Alloc(static_cast<size_t>(bytes)));
    if (block == nullptr) return false;
    // The block is registered as counted, so its last blackout reference frees it. The
    // IncBlackoutRef below is the record's own reference.
    if (!Mem::g_Manager->AddBlackoutRange(block, static_cast<uint32_t>(bytes), true)) {
      Mem::Free(block);
      return false;
    }
    Mem::g_Manager->IncBlackoutRef(block);
    char* data = block;
    if (alignment > 1) {
      const uintptr_t address = reinterpret_cast<uintptr_t>(block);
      // Padding moves the data up to the next multiple. For a block at address 1003 with align 16,
      // the shift is (16 - 1003 % 16) % 16 = 5, so data starts at 1008. The 16 spare bytes
      // allocated cover the shift.
      data += (alignment - address % alignment) % alignment;
    }
    data_ = data;
    size_ = length;
    // The load succeeds only when the read reports the full length; otherwise load deletes the
    // record.
    return stream.Read(data_, static_cast<int>(length), 1) == static_cast<int>(length);
  }

  // The last reference on the block frees it, unless objects built inside still hold it.
  ~Record() override {
    // The reference is dropped through the data pointer, which can lie past the block's start
    // after alignment.
    if (data_ != nullptr && Mem::g_Manager != nullptr) Mem::g_Manager->DecBlackoutRef(data_);
  }

  Record* next_ = nullptr;

 private:
  FileLoader& loader_;
  char* data_ = nullptr;
  uint32_t size_ = 0;
  checksum32 name_;
};

FileLoader::FileLoader(Manager& manager, Zone* zone, checksum32 data_allocator,
                       checksum32 record_allocator)
    : WADFile(zone, data_allocator, record_allocator, 0), manager_(manager) {}

FileLoader::~FileLoader() {
  ScopedLock locked(manager_.GetLock());
  // Each record is unhooked and deleted directly, emptying every chain without calling unlink.
  for (Record*& bucket : buckets_) {
    while (Record* record = bucket) {
      bucket = record->next_;
      record->next_ = nullptr;
      delete record;
    }
  }
}

void FileLoader::Delete() { delete this; }

bool FileLoader::SetRootPath(const char* root) {
  ScopedLock locked(manager_.GetLock());
  // strnlen stops at kPathSize, so a root of 1024 characters or more is measured as 1024 and
  // refused below.
  const size_t length = root != nullptr ? strnlen(root, kPathSize) : 0;
  // The root is cleared before the check, so a refused root leaves an empty root rather than the
  // old one.
  path_[0] = '\0';
  root_length_ = 0;
  if (length >= kPathSize) return false;
  std::memcpy(path_, root, length);
  path_[length] = '\0';
  root_length_ = static_cast<uint32_t>(length);
  return true;
}

// The result is written after the root in path_, so it lasts only until the next call; callers
// hold the manager's lock. The root is copied as is and must carry its own trailing separator:
// root data/ with name a\.\b//c gives data/a/b/c.
const char* FileLoader::disc_path(const char* name) {
  if (name == nullptr || name[0] == '\0' || is_absolute(name)) return nullptr;
  uint32_t end = root_length_;
  const char* step = name;
  while (*step != '\0') {
    const char* step_end = step;
    while (*step_end != '\0' && !is_separator(*step_end)) ++step_end;
    const size_t length = static_cast<size_t>(step_end - step);
    const bool here = length == 0 || (length == 1 && step[0] == '.');
    // Any ".." step refuses the whole name instead of climbing, so no built path leaves the root.
    if (length == 2 && step[0] == '.' && step[1] == '.') return nullptr;
    if (!here) {
      const bool separate = end > root_length_;
      // The step, a separator before it and the terminator must fit.
      if (end + (separate ? 1 : 0) + length + 1 > kPathSize) return nullptr;
      if (separate) path_[end++] = '/';
      std::memcpy(path_ + end, step, length);
      end += static_cast<uint32_t>(length);
    }
    step = *step_end != '\0' ? step_end + 1 : step_end;
  }
  if (end == root_length_) return nullptr;  // nothing but separators and "." steps
  path_[end] = '\0';
  return path_;
}

FileLoader::Record* FileLoader::find(checksum32 name) const {
  // The chain is chosen by checksum modulo 1024: checksum 5000 lands in bucket 904, and the whole
  // chain is scanned for an exact match.
  for (Record* record = buckets_[name % kBuckets]; record != nullptr; record = record->next_) {
    if (record->Name() == name) return record;
  }
  return nullptr;
}

void FileLoader::unlink(Record* record) {
  // Walking pointers to links makes removing the head the same step as removing a middle record. A
  // record that is not in the chain is left alone.
  for (Record** link = &buckets_[record->Name() % kBuckets]; *link != nullptr;
       link = &(*link)->next_) {
    if (*link == record) {
      *link = record->next_;
      record->next_ = nullptr;
      return;
    }
  }
}

FileLoader::Record* FileLoader::load(const char* name, int align, checksum32 allocator) {
  File::System* disc = manager_.GetFallback();
  const char* path = disc_path(name);
  if (disc == nullptr || path == nullptr) return nullptr;
  // Called under the lock. This scope covers the block allocation made in Fill, while the record
  // itself comes from the record allocator.
  Mem::ScopedAllocator data(allocator != 0 ? allocator : data_allocator_);
  File::Stream* stream = disc->OpenFile(path, File::kModeAssetRead);
  if (stream == nullptr) return nullptr;
  Record* record = nullptr;
  // A stream that comes back but is not open yields no record, and it is still deleted below.
  if (stream->IsOpen()) {
    Mem::ScopedAllocator records(record_allocator_);
    record = new Record(*this, Crc::GenerateCRCFromString(name));
  }
  if (record != nullptr && !record->Fill(*stream, align)) {
    delete record;
    record = nullptr;
  }
  delete stream;
  if (record != nullptr) {
    // Only a fully read record is pushed onto the head of its bucket.
    Record*& bucket = buckets_[record->Name() % kBuckets];
    record->next_ = bucket;
    bucket = record;
  }
  return record;
}

FileDataRef FileLoader::GetFile(const char* name, int align, checksum32 allocator) {
  if (name == nullptr) return FileDataRef();
  ScopedLock locked(manager_.GetLock());
  Record* record = find(Crc::GenerateCRCFromString(name));
  // align and allocator matter only on a miss; a cached hit returns the record as it was first
  // loaded.
  if (record == nullptr) record = load(name, align, allocator);
  return FileDataRef(record);
}

FileDataRef FileLoader::GetFile(checksum32 name, int /*align*/, checksum32 /*allocator*/) {
  ScopedLock locked(manager_.GetLock());
  // A checksum cannot be turned back into a path, so only cached files are found.
  return FileDataRef(find(name));
}

FileDataRef FileLoader::GetFile(int /*index*/, int /*align*/, checksum32 /*allocator*/) {
  return FileDataRef();
}

checksum32 FileLoader::GetName(int /*index*/) { return kNoName; }

File::Stream* FileLoader::OpenStream(checksum32 name, uint32_t /*mode*/) {
  ScopedLock locked(manager_.GetLock());
  Record* record = find(name);
  if (record == nullptr) return nullptr;
  Mem::ScopedAllocator records(record_allocator_);
  // The MemFile holds a FileDataRef on the record, which keeps its data alive while the stream is
  // open.
  return new MemFile(FileDataRef(record));
}

File::Stream* FileLoader::OpenStream(const char* name, uint32_t mode) {
  if (name == nullptr) return nullptr;
  ScopedLock locked(manager_.GetLock());
  if (find(Crc::GenerateCRCFromString(name)) != nullptr) {
    return OpenStream(Crc::GenerateCRCFromString(name), mode);
  }
  File::System* disc = manager_.GetFallback();
  const char* path = disc_path(name);
  // An uncached name opens the disc file directly with the caller's mode, and nothing is cached.
  return disc != nullptr && path != nullptr ? disc->OpenFile(path, mode) : nullptr;
}

bool FileLoader::FileExists(checksum32 name) {
  ScopedLock locked(manager_.GetLock());
  return find(name) != nullptr;
}

bool FileLoader::FileExists(const char* name) {
  if (name == nullptr) return false;
  ScopedLock locked(manager_.GetLock());
  if (find(Crc::GenerateCRCFromString(name)) != nullptr) return true;
  File::System* disc = manager_.GetFallback();
  const char* path = disc_path(name);
  return disc != nullptr && path != nullptr && disc->FileExists(path);
}

int FileLoader::GetFileSize(const char* name) {
  ScopedLock locked(manager_.GetLock());
  File::System* disc = manager_.GetFallback();
  const char* path = disc_path(name);
  if (disc == nullptr || path == nullptr) return -1;
  // Only the length is wanted, so the file is opened with kSizeMode rather than the asset-read
  // mode load uses, then closed at once.
  File::Stream* stream = disc->OpenFile(path, kSizeMode);
  if (stream == nullptr) return -1;
  const uint32_t length = stream->GetLength();
  const bool open = stream->IsOpen();
  delete stream;
  // A stream that did not open, or a length above INT_MAX, gives -1.
  return open && length <= INT_MAX ? static_cast<int>(length) : -1;
}

}  // namespace Wad
