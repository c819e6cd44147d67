#pragma once
// What the archive manager searches: loaded archives and the loose-file loader, both
// WADFiles, and the counted records of whole files that they hand out.

#include <atomic>
#include <cstdint>

#include "core/crc.h"
#include "core/filesys.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/wad_format.h"
#include "core/wad_zone.h"

namespace Wad {

// The record of one whole file handed out by a WADFile. Counted: the last FileDataRef to
// let go of it destroys it through Delete.
class FileData : public Mem::Allocated {
 public:
  FileData() = default;
  virtual ~FileData() = default;
  FileData(const FileData&) = delete;
  FileData& operator=(const FileData&) = delete;

  // Destroys the record.
  virtual void Delete() = 0;
  // The file's bytes (null for an empty file), their count and the name checksum.
  virtual char* Data() = 0;
  virtual int Size() = 0;
  virtual checksum32 Name() = 0;

  int GetRefCount() const { return references_.load(std::memory_order_acquire); }

 private:
  friend class FileDataRef;

  // Atomic: a record is taken and let go on the main thread and on the archive worker (a
  // file of an archive loaded whole that holds another archive).
  std::atomic<int> references_{0};
};

// A counted reference to a FileData; null when the file was not found.
class FileDataRef {
 public:
  FileDataRef() = default;
  explicit FileDataRef(FileData* data) : data_(data) { add_reference(); }
  FileDataRef(const FileDataRef& other) : data_(other.data_) { add_reference(); }
  FileDataRef(FileDataRef&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  FileDataRef& operator=(const FileDataRef& other);
  FileDataRef& operator=(FileDataRef&& other) noexcept;
  ~FileDataRef() { Reset(); }

  // Lets go of the record.
  void Reset();

  FileData* Get() const { return data_; }
  FileData* operator->() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void add_reference() {
    if (data_ != nullptr) data_->references_.fetch_add(1, std::memory_order_relaxed);
  }

  FileData* data_ = nullptr;
};

// The base of everything the archive manager can search.
class WADFile : public Mem::Allocated {
 public:
  static constexpr uint32_t kNameSize = 256;  // terminator included
  // GetName's answer for an index with no entry.
  static constexpr checksum32 kNoName = 0xFFFFFFFF;

  // Runs after SetData fills the archive; its result is SetData's.
  using DataCallback = bool (*)(WADFile* wad, void* argument);

  // Joins the zone (when given) at the head of its list, hidden. Allocators are checksum32
  // identifiers: the data allocator (with the fallback behind it, 0 for none) supplies the
  // files' memory, the record allocator the tables, records and streams.
  WADFile(Zone* zone, checksum32 data_allocator, checksum32 record_allocator,
          checksum32 fallback_allocator);
  virtual ~WADFile() = default;
  WADFile(const WADFile&) = delete;
  WADFile& operator=(const WADFile&) = delete;

  // A new stream over the named file, owned by the caller, or null.
  virtual File::Stream* OpenStream(const char* name, uint32_t mode) = 0;
  virtual bool FileExists(const char* name) = 0;
  // The file's size, or -1 when it is not here.
  virtual int GetFileSize(const char* name) = 0;
  virtual File::Stream* OpenStream(checksum32 name, uint32_t mode) = 0;
  virtual bool FileExists(checksum32 name) = 0;
  virtual int NumFiles() = 0;
  // The whole file, in memory aligned to `align` (1 or 0: no alignment) from `allocator`
  // (0: the data allocator) where the WADFile loads it; null when it is not here.
  virtual FileDataRef GetFile(int index, int align, checksum32 allocator) = 0;
  // The name checksum of the index's entry, or kNoName.
  virtual checksum32 GetName(int index) = 0;
  virtual FileDataRef GetFile(const char* name, int align, checksum32 allocator) = 0;
  virtual FileDataRef GetFile(checksum32 name, int align, checksum32 allocator) = 0;
  // Fills the contents from memory; false when this kind of WADFile cannot.
  virtual bool SetData(void* source);
  // Destroys the WADFile.
  virtual void Delete() = 0;

  // Checks a header read from a file and converts it to big-endian order when it was
  // written in the other order (`swapped` tells which). The first directory entry is left
  // as it was read.
  static bool ValidateHeader(WADHeader* header, bool& swapped);

  // Names the WADFile by a path, without any zone prefix (cut to 255 characters); a null
  // path clears the name.
  void SetName(const char* path);
  const char* GetPath() const { return name_; }
  // checksum32 of the name; 0 when unnamed.
  checksum32 GetNameChecksum() const { return name_checksum_; }

  Zone* GetZone() const { return zone_; }
  Link::Node<WADFile>& GetNode() { return node_; }
  // The manager skips hidden WADFiles: true from construction until the archive opens.
  bool IsHidden() const { return hidden_.load(std::memory_order_acquire); }
  void SetHidden(bool hidden) { hidden_.store(hidden, std::memory_order_release); }
  // The manager's count of holders; starts at 0.
  int GetRefCount() const { return references_; }
  int AddRef() { return ++references_; }
  int RemoveRef() { return --references_; }

  void SetDataCallback(DataCallback callback, void* argument);

 protected:
  // SetData's ending: the callback's result when there is one, else true.
  bool run_data_callback();

  checksum32 data_allocator_;
  checksum32 fallback_allocator_;
  checksum32 record_allocator_;

 private:
  Zone* zone_;
  Link::Node<WADFile> node_{this};
  int references_ = 0;
  std::atomic<bool> hidden_{true};
  char name_[kNameSize] = {};
  checksum32 name_checksum_ = 0;
  DataCallback data_callback_ = nullptr;
  void* data_argument_ = nullptr;
};

}  // namespace Wad
