#pragma once
// The loader of one archive. An archive is either opened (streamed: the header and the
// directory are held, and each entry is read from the archive stream into a block of its own
// when it is first asked for) or loaded whole (one block holds header, directory and data,
// which a compressed archive inflates in place). Compressed archives are always loaded
// whole.
//
// Who owns an entry's memory: a streamed entry's block is a counted blackout range of the
// memory manager; its record holds one reference and every object built in the block holds
// another, so the block goes with the last of them. An archive loaded whole is one blackout
// range that is not counted: objects built inside it free nothing, and the block goes when
// the archive closes, by which time they must be gone.
//
// The archive is outside input: header, directory and sizes are checked against the file and
// against each other before anything is trusted, and a damaged archive does not open.

#include <cstdint>

#include "core/filesys.h"
#include "core/wad_decompressor.h"
#include "core/wad_file.h"
#include "core/wad_format.h"

namespace Wad {

class WADLoader;

// The record of one archive entry.
class WADData : public FileData {
 public:
  // Enters the record in the loader's table and takes a reference on its data's block.
  WADData(WADLoader* loader, int index);
  // Gives the reference back (a streamed entry's block may go with it) and leaves the table.
  ~WADData() override;

  void Delete() override;
  char* Data() override;
  int Size() override;
  checksum32 Name() override;

 private:
  WADLoader* loader_;
  int index_;
};

class WADLoader : public WADFile {
 public:
  WADLoader(Zone* zone, checksum32 data_allocator, checksum32 record_allocator,
            checksum32 fallback_allocator);
  ~WADLoader() override;

  // The decompressors a compressed archive is inflated with: the first, or the second when
  // the first is absent or cannot be used (not owned).
  void SetDecompressors(Decompressor* first, Decompressor* second);

  // Opens the archive at `path` (which may carry a zone prefix) through the asynchronous
  // file manager, streamed or, with `load_whole` or when compressed, loaded whole. False
  // leaves the loader empty.
  bool OpenWAD(const char* path, bool load_whole);
  bool IsLoadedWhole() const { return loaded_whole_; }

  // The entry's bytes (null for an index out of range or an entry not loaded) and size (0).
  char* GetData(int index);
  int GetSize(int index);

  File::Stream* OpenStream(const char* name, uint32_t mode) override;
  bool FileExists(const char* name) override;
  // The directory's size of the entry, held or not; -1 when it is not here.
  int GetFileSize(const char* name) override;
  File::Stream* OpenStream(checksum32 name, uint32_t mode) override;
  bool FileExists(checksum32 name) override;
  int NumFiles() override { return static_cast<int>(count_); }
  // One record per entry while it is held. A streamed entry is read into a block aligned to
  // `align` from `allocator` (0: the data allocator, with the fallback behind either); an
  // archive loaded whole ignores both.
  FileDataRef GetFile(int index, int align, checksum32 allocator) override;
  checksum32 GetName(int index) override;
  FileDataRef GetFile(const char* name, int align, checksum32 allocator) override;
  FileDataRef GetFile(checksum32 name, int align, checksum32 allocator) override;
  // Fills the data area of an archive loaded whole from memory: inflated when the archive
  // is compressed, else copied.
  bool SetData(void* source) override;
  void Delete() override;

 private:
  friend class WADData;

  bool open_wad_file(File::Stream* stream, bool load_whole);
  bool fits_file(const WADHeader& header, uint32_t file_length) const;
  bool open_wad(const WADHeader& header, bool swapped, File::Stream* stream);
  bool load_wad(const WADHeader& header, bool swapped, File::Stream* stream);
  bool inflate_data_area(File::Stream* stream, uint32_t total);
  // Takes the directory that now sits behind the header (converted when `swapped`).
  bool adopt_directory(bool swapped);
  bool directory_is_sound() const;
  // Empties the loader; close also forgets its name.
  void release_contents();
  void close();

  bool in_range(int index) const;
  uint32_t entry_word(int index, uint32_t field) const;
  uint32_t directory_end() const;
  uint32_t unpacked_size() const;
  uint32_t stored_size() const;

  int get_index(const char* name) const;
  int get_index(checksum32 name) const;
  bool load_chunk(int index, int align, checksum32 allocator);
  void drop_chunk(int index);
  WADData* make_record(int index);
  File::Stream* open_stream(int index, uint32_t mode);
  // A block from `allocator` with the fallback allocator behind it, for one allocation.
  void* allocate_data(checksum32 allocator, size_t size) const;

  char* raw_ = nullptr;             // header and directory (and, loaded whole, the data)
  uint32_t raw_size_ = 0;           // its allocated size
  bool raw_registered_ = false;     // entered as a blackout range
  uint8_t* header_ = nullptr;       // inside raw_, aligned as the archive asks
  uint8_t* data_start_ = nullptr;   // loaded whole: header_ + directory end
  WADData** records_ = nullptr;     // one per entry, null where none is held
  char** chunks_ = nullptr;         // streamed: one loaded block per entry
  File::Stream* stream_ = nullptr;  // streamed: the archive stream (owned)
  uint32_t count_ = 0;
  bool loaded_whole_ = false;
  Decompressor* decompressors_[2] = {};
};

}  // namespace Wad
