#pragma once
// The loose-file loader: a WAD over the files of one disc folder, used while the disc has no
// main archive. Each whole file it loads gets a block of its own, a counted blackout range
// of the memory manager: its record holds one reference and every object built in the block
// holds another, so the block goes with the last of them. Loaded files are cached by the
// checksum of their name (as given) while their record lives.
//
// Names come from data: a name is refused when it is absolute ("/..." or a drive letter) or
// climbs out of the folder (".."), and backslashes, "." steps and doubled separators are
// normalised before the root is put in front of it. Disc access goes through the archive
// manager's disc system and stops when the manager has none.

#include <cstdint>

#include "core/crc.h"
#include "core/filesys.h"
#include "core/wad_file.h"

namespace Wad {

class Manager;

class FileLoader : public WADFile {
 public:
  static constexpr uint32_t kPathSize = 1024;  // root and name, terminator included
  static constexpr uint32_t kBuckets = 1024;

  FileLoader(Manager& manager, Zone* zone, checksum32 data_allocator, checksum32 record_allocator);
  // Destroys every record still cached.
  ~FileLoader() override;

  // False (and no root) when the root does not fit the path buffer.
  bool SetRootPath(const char* root);

  File::Stream* OpenStream(const char* name, uint32_t mode) override;
  // Cached, or on the disc.
  bool FileExists(const char* name) override;
  // The length of the file on the disc; -1 when it does not open.
  int GetFileSize(const char* name) override;
  // Only what is cached.
  File::Stream* OpenStream(checksum32 name, uint32_t mode) override;
  bool FileExists(checksum32 name) override;
  int NumFiles() override { return 0; }
  FileDataRef GetFile(int index, int align, checksum32 allocator) override;
  checksum32 GetName(int index) override;
  // The cached record, or the file read whole from the disc. Only a complete read is
  // cached; a file that does not open, read or fit in memory gives null.
  FileDataRef GetFile(const char* name, int align, checksum32 allocator) override;
  FileDataRef GetFile(checksum32 name, int align, checksum32 allocator) override;
  void Delete() override;

 private:
  class Record;

  // The disc path of a name (root and normalised name) in the path buffer, or null when
  // the name is refused or does not fit.
  const char* disc_path(const char* name);

  Record* find(checksum32 name) const;
  Record* load(const char* name, int align, checksum32 allocator);
  void unlink(Record* record);

  Manager& manager_;
  char path_[kPathSize] = {};
  uint32_t root_length_ = 0;
  Record* buckets_[kBuckets] = {};
};

}  // namespace Wad
