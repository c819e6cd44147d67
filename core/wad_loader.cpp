/*
 * Opens an archive by polling jobs on the asynchronous file manager, checks its header and
 * directory, then holds it in one of two ways. When loaded whole, either on request or because the
 * data area is compressed, the archive sits in one aligned block registered as an uncounted
 * blackout range, and entries point into it. When streamed, only the header and directory are
 * read, and each entry is later read into its own counted block kept in chunks_. WADData records
 * are made lazily per index by GetFile and open_stream; each holds a blackout reference on its
 * entry's data and clears its own slots when destroyed. Names resolve by binary search of the
 * sorted directory, and SetDecompressors has to come before a compressed archive is opened.
 */
#include "core/wad_loader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/async.h"
#include "core/async_file.h"
#include "core/bytes.h"
#include "core/wad_mem_file.h"

namespace Wad {

namespace {

// Reads and sizes count in ints: an archive loaded whole, and every entry, stays within
// them. A streamed archive is addressed by 32-bit offsets.
inline constexpr uint64_t kMaxWholeSize = INT_MAX;
inline constexpr uint64_t kMaxStreamedSize = UINT32_MAX;

// Opening runs on the archive worker while the main thread allocates: nothing here pushes
// on the allocator stack that every thread shares. The loader's tables come from its record
// allocator and its data from the data allocators, each taken in one step by
// Mem::AllocFrom; the jobs it polls come from whatever allocator is current.

// Polls a job once a millisecond, as loaders do, until it is done or failed.
void wait_for(const File::Job& job) {
  while (!job.IsFinished()) Async::Sleep(1);
}

// Opens the archive through the asynchronous file manager; null when it did not open.
File::Stream* open_polled(const char* path) {
  if (File::g_ManagerAsync == nullptr) return nullptr;
  File::Job* job = File::g_ManagerAsync->Open(path, File::kModeArchiveRead, nullptr, nullptr);
  if (job == nullptr) return nullptr;
  wait_for(*job);
  // The stream is taken only from a job that finished in kDone. A stream that came back but is not
  // open is deleted and reported as not opened.
  File::Stream* stream = job->GetState() == File::Job::kDone ? job->GetContext().stream : nullptr;
  delete job;
  if (stream != nullptr && !stream->IsOpen()) {
    delete stream;
    return nullptr;
  }
  return stream;
}

// Reads `size` bytes from the stream's position through the asynchronous file manager;
// whether all of them came.
bool read_polled(File::Stream* stream, void* buffer, uint32_t size) {
  // A zero-byte read succeeds without a job. A one-entry archive has its directory end at 40 + 12
  // = 52, exactly what the first read already took.
  if (size == 0) return true;
  if (File::g_ManagerAsync == nullptr) return false;
  File::Job* job = File::g_ManagerAsync->Read(stream, buffer, 1, size, nullptr, nullptr);
  if (job == nullptr) return false;
  wait_for(*job);
  // With an item size of 1, items_read counts bytes, so anything short of size fails.
  const bool complete = job->GetState() == File::Job::kDone && job->GetContext().items_read == size;
  delete job;
  return complete;
}

// `count` null pointers from the allocator, or null.
template <class T>
T** zeroed_table(uint32_t count, checksum32 allocator) {
  // Widening count to size_t before multiplying keeps the byte count from wrapping. The nulls mark
  // slots that have no record or chunk yet.
  auto** table = static_cast<T**>(Mem::AllocFrom(allocator, 0, size_t{count} * sizeof(T*)));
  if (table != nullptr) std::fill_n(table, count, nullptr);
  return table;
}

template <class T>
T* align_up(T* pointer, uint32_t alignment) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  // Rounds the address up to the next multiple; callers pass alignments above 1 with char
  // pointers. Address 1003 with alignment 16 gives (1003 + 15) / 16 * 16 = 1008, a move of 5
  // bytes.
  const uintptr_t aligned = (address + alignment - 1) / alignment * alignment;
  return pointer + (aligned - address);
}

}  // namespace

WADData::WADData(WADLoader* loader, int index) : loader_(loader), index_(index) {
  // The record is put in the loader's table first, so later GetFile calls share it. Its blackout
  // reference keeps the entry's block alive while the record lives; a zero-size streamed entry has
  // null data and takes no reference.
  loader_->records_[index_] = this;
  const char* data = Data();
  if (data != nullptr && Mem::g_Manager != nullptr) Mem::g_Manager->IncBlackoutRef(data);
}

WADData::~WADData() {
  // Data is read before chunks_[index_] is cleared, because in streamed mode Data comes from that
  // slot and the reference must be dropped on the same block.
  const char* data = Data();
  if (data != nullptr && Mem::g_Manager != nullptr) Mem::g_Manager->DecBlackoutRef(data);
  loader_->records_[index_] = nullptr;
  if (loader_->chunks_ != nullptr) loader_->chunks_[index_] = nullptr;
}

void WADData::Delete() { delete this; }

char* WADData::Data() { return loader_->GetData(index_); }

int WADData::Size() { return loader_->GetSize(index_); }

checksum32 WADData::Name() { return loader_->GetName(index_); }

WADLoader::WADLoader(Zone* zone, checksum32 data_allocator, checksum32 record_allocator,
                     checksum32 fallback_allocator)
    : WADFile(zone, data_allocator, record_allocator, fallback_allocator) {}

WADLoader::~WADLoader() { close(); }

void WADLoader::Delete() { delete this; }

void WADLoader::SetDecompressors(Decompressor* first, Decompressor* second) {
  decompressors_[0] = first;
  decompressors_[1] = second;
}

bool WADLoader::OpenWAD(const char* path, bool load_whole) {
  // Any previous archive is released first. The name stays set even when opening fails.
  close();
  SetName(path);
  File::Stream* stream = open_polled(path);
  return stream != nullptr && open_wad_file(stream, load_whole);
}

bool WADLoader::open_wad_file(File::Stream* stream, bool load_whole) {
  WADHeader header;
  bool swapped = false;
  if (!read_polled(stream, header.bytes, kHeaderReadSize) || !ValidateHeader(&header, swapped) ||
      !fits_file(header, stream->GetLength())) {
    delete stream;
    return false;
  }
  // Compressed entries cannot be read at their offsets from the stored bytes, so a compressed
  // archive is always inflated whole.
  const bool whole = load_whole || header.IsCompressed();
  const bool loaded = whole ? load_wad(header, swapped, stream) : open_wad(header, swapped, stream);
  // The record table is allocated last; if that fails, everything already loaded is released
  // again.
  records_ = loaded ? zeroed_table<WADData>(count_, record_allocator_) : nullptr;
  if (records_ == nullptr) {
    release_contents();
    delete stream;
    return false;
  }
  if (whole) {
    delete stream;
  } else {
    // Streamed mode keeps the stream for load_chunk and for the SubStreams opened on entries.
    stream_ = stream;
  }
  return true;
}

// The directory and the stored data area must lie in the file, and the unpacked layout
// within what sizes and offsets can count.
bool WADLoader::fits_file(const WADHeader& header, uint32_t file_length) const {
  const uint64_t directory = header.DirectoryEnd();
  const uint64_t layout = directory + header.UnpackedSize();
  const uint64_t stored = directory + header.StoredSize();
  const uint64_t limit = header.IsCompressed() ? kMaxWholeSize : kMaxStreamedSize;
  // Example: 2 entries (directory end 64), unpacked 1000 and stored 600. The layout ends at 1064,
  // within INT_MAX, and the 664 stored bytes must fit in the file. Uncompressed archives may span
  // the whole 32-bit range.
  return layout <= limit && stored <= std::min<uint64_t>(file_length, limit);
}

bool WADLoader::open_wad(const WADHeader& header, bool swapped, File::Stream* stream) {
  const uint32_t directory = header.DirectoryEnd();
  // Streamed mode holds just the header and directory, unaligned and not registered as a blackout
  // range.
  raw_ = static_cast<char*>(allocate_data(data_allocator_, directory));
  if (raw_ == nullptr) return false;
  raw_size_ = directory;
  header_ = reinterpret_cast<uint8_t*>(raw_);
  std::memcpy(header_, header.bytes, kHeaderReadSize);
  count_ = header.Count();
  loaded_whole_ = false;
  // The first 52 bytes are already in place, so only the rest of the directory is read.
  bool opened = read_polled(stream, header_ + kHeaderReadSize, directory - kHeaderReadSize) &&
                adopt_directory(swapped);
  if (opened) {
    chunks_ = zeroed_table<char>(count_, record_allocator_);
    opened = chunks_ != nullptr;
  }
  if (!opened) release_contents();
  return opened;
}

bool WADLoader::load_wad(const WADHeader& header, bool swapped, File::Stream* stream) {
  const uint32_t directory = header.DirectoryEnd();
  const uint64_t total = uint64_t{directory} + header.UnpackedSize();
  const uint32_t alignment = header.Alignment();
  const uint64_t allocated = total + (alignment > 1 ? alignment : 0);
  // Alignment adds padding so the header can move up to an aligned address: a total of 1064 with
  // alignment 2048 allocates 3112 bytes.
  if (total > kMaxWholeSize || allocated > UINT32_MAX) return false;
  raw_ = static_cast<char*>(allocate_data(data_allocator_, allocated));
  if (raw_ == nullptr) return false;
  raw_size_ = static_cast<uint32_t>(allocated);
  // Aligning the header aligns every entry whose offset from the archive start is a multiple of
  // the alignment.
  header_ = reinterpret_cast<uint8_t*>(alignment > 1 ? align_up(raw_, alignment) : raw_);
  std::memcpy(header_, header.bytes, kHeaderReadSize);
  data_start_ = header_ + directory;
  count_ = header.Count();
  loaded_whole_ = true;

  bool loaded;
  // A compressed archive reads only the directory before inflating. An uncompressed one gets its
  // directory and data area in a single read.
  if (header.IsCompressed()) {
    loaded = read_polled(stream, header_ + kHeaderReadSize, directory - kHeaderReadSize) &&
             adopt_directory(swapped) && inflate_data_area(stream, static_cast<uint32_t>(total));
  } else {
    loaded = read_polled(stream, header_ + kHeaderReadSize,
                         static_cast<uint32_t>(total) - kHeaderReadSize) &&
             adopt_directory(swapped);
  }
  // Objects built inside the archive's block free nothing: the block goes with the archive.
  if (loaded && Mem::g_Manager != nullptr &&
      Mem::g_Manager->AddBlackoutRange(raw_, raw_size_, false)) {
    raw_registered_ = true;
    Mem::g_Manager->IncBlackoutRef(raw_);
  } else {
    release_contents();
    loaded = false;
  }
  return loaded;
}

// Reads the stored data area and inflates it into place. The compressed bytes go to the
// tail of the archive's block when the decompressor can work in one buffer; not when they
// are longer than the data they inflate to, as they would then reach back over the
// directory.
bool WADLoader::inflate_data_area(File::Stream* stream, uint32_t total) {
  const uint32_t stored = stored_size();
  const uint32_t unpacked = unpacked_size();
  // Only the first decompressor that gets a source buffer is used, and its result is final. A null
  // slot, or a failed separate allocation, moves on to the next one.
  for (Decompressor* decompressor : decompressors_) {
    if (decompressor == nullptr) continue;
    uint8_t* source = nullptr;
    uint8_t* separate = nullptr;
    if (decompressor->SingleBufferOK() && stored <= unpacked) {
      // Example: directory end 64, unpacked 1000, stored 600, total 1064. The compressed bytes
      // occupy offsets 464 to 1063, while the output fills 64 to 1063.
      source = header_ + total - stored;
    } else {
      separate = static_cast<uint8_t*>(Mem::AllocFrom(record_allocator_, 0, stored));
      if (separate == nullptr) continue;
      source = separate;
    }
    const bool inflated =
        read_polled(stream, source, stored) &&
        decompressor->Decompress(source, static_cast<int>(stored), data_start_,
                                 static_cast<int>(unpacked)) == static_cast<int>(unpacked);
    Mem::Free(separate);
    return inflated;
  }
  return false;
}

bool WADLoader::adopt_directory(bool swapped) {
  // Each entry is 3 words, so count_ entries swap count_ * 3 words.
  if (swapped) SwapWords(header_ + kHeaderSize, count_ * (kEntrySize / 4));
  return directory_is_sound();
}

// Sorted by strictly ascending checksum, and every entry within the data area.
bool WADLoader::directory_is_sound() const {
  const uint64_t data_area = directory_end();
  const uint64_t layout_end = data_area + unpacked_size();
  for (uint32_t i = 0; i < count_; ++i) {
    const int index = static_cast<int>(i);
    // get_index's binary search needs strictly ascending order, which also refuses duplicate
    // checksums.
    if (i > 0 && entry_word(index, kEntryChecksum) <= entry_word(index - 1, kEntryChecksum)) {
      return false;
    }
    const uint64_t offset = entry_word(index, kEntryOffset);
    const uint64_t size = entry_word(index, kEntrySizeField);
    // Offsets count from the archive start, so none may fall inside the header or directory. With
    // directory end 64 and unpacked 1000, offset 100 allows size 964 but not 965.
    if (offset < data_area || offset + size > layout_end || size > kMaxWholeSize) return false;
  }
  return true;
}

void WADLoader::close() {
  release_contents();
  SetName(nullptr);
}

void WADLoader::release_contents() {
  // Records are deleted before the tables are freed, because each WADData destructor writes into
  // records_ and chunks_.
  delete stream_;
  stream_ = nullptr;
  if (records_ != nullptr) {
    for (uint32_t i = 0; i < count_; ++i) {
      if (records_[i] != nullptr) records_[i]->Delete();
    }
    Mem::Free(records_);
    records_ = nullptr;
  }
  Mem::Free(chunks_);
  chunks_ = nullptr;
  if (raw_registered_) {
    // raw_registered_ is set only when Mem::g_Manager existed, so it is used unchecked here.
    Mem::g_Manager->DecBlackoutRef(raw_);
    Mem::g_Manager->RemoveBlackoutRange(raw_);
  }
  Mem::Free(raw_);
  raw_ = nullptr;
  raw_size_ = 0;
  raw_registered_ = false;
  header_ = nullptr;
  data_start_ = nullptr;
  count_ = 0;
  loaded_whole_ = false;
}

uint32_t WADLoader::entry_word(int index, uint32_t field) const {
  // Entry 2's offset word lies 40 + 2 * 12 + 4 = 68 bytes from the header.
  return Bytes::LoadBE32(header_ + kHeaderSize + static_cast<size_t>(index) * kEntrySize + field);
}

uint32_t WADLoader::directory_end() const { return Bytes::LoadBE32(header_ + kOffsetDirectoryEnd); }

uint32_t WADLoader::unpacked_size() const { return Bytes::LoadBE32(header_ + kOffsetUnpackedSize); }

uint32_t WADLoader::stored_size() const { return Bytes::LoadBE32(header_ + kOffsetStoredSize); }

bool WADLoader::in_range(int index) const {
  // Rejects the -1 of a failed lookup as well as indexes past the directory.
  return index >= 0 && static_cast<uint32_t>(index) < count_;
}

char* WADLoader::GetData(int index) {
  if (!in_range(index)) return nullptr;
  // Offsets count from the archive start, so header_ is their base.
  if (loaded_whole_) return reinterpret_cast<char*>(header_) + entry_word(index, kEntryOffset);
  return chunks_ != nullptr ? chunks_[index] : nullptr;
}

int WADLoader::GetSize(int index) {
  return in_range(index) ? static_cast<int>(entry_word(index, kEntrySizeField)) : 0;
}

checksum32 WADLoader::GetName(int index) {
  return in_range(index) ? entry_word(index, kEntryChecksum) : kNoName;
}

int WADLoader::get_index(const char* name) const { return get_index(PathChecksum(name)); }

// A binary search of the directory.
int WADLoader::get_index(checksum32 name) const {
  // Finds the first entry not below the checksum. With checksums 3, 7, 9, name 7 ends at low 1 and
  // matches; name 8 ends at 2, which holds 9, so the result is -1.
  uint32_t low = 0;
  uint32_t high = count_;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (entry_word(static_cast<int>(middle), kEntryChecksum) < name) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < count_ && entry_word(static_cast<int>(low), kEntryChecksum) == name
             ? static_cast<int>(low)
             : -1;
}

bool WADLoader::FileExists(const char* name) { return get_index(name) != -1; }

bool WADLoader::FileExists(checksum32 name) { return get_index(name) != -1; }

int WADLoader::GetFileSize(const char* name) {
  const int index = get_index(name);
  return index == -1 ? -1 : GetSize(index);
}

FileDataRef WADLoader::GetFile(int index, int align, checksum32 allocator) {
  if (!in_range(index) || records_ == nullptr) return FileDataRef();
  // An existing record is shared. A streamed entry is read into a chunk before its record is made,
  // and the chunk is freed again if the record cannot be allocated.
  if (records_[index] != nullptr) return FileDataRef(records_[index]);
  if (!loaded_whole_ && !load_chunk(index, align, allocator)) return FileDataRef();
  WADData* record = make_record(index);
  if (record == nullptr) {
    if (!loaded_whole_) drop_chunk(index);
    return FileDataRef();
  }
  return FileDataRef(record);
}

FileDataRef WADLoader::GetFile(const char* name, int align, checksum32 allocator) {
  return GetFile(get_index(name), align, allocator);
}

FileDataRef WADLoader::GetFile(checksum32 name, int align, checksum32 allocator) {
  return GetFile(get_index(name), align, allocator);
}

bool WADLoader::load_chunk(int index, int align, checksum32 allocator) {
  if (!in_range(index) || loaded_whole_ || stream_ == nullptr || chunks_ == nullptr) return false;
  const uint32_t size = entry_word(index, kEntrySizeField);
  if (size == 0) return true;  // nothing to hold: the data pointer stays null
  // An align of 0 or 1 still reserves one spare byte, and the data is not shifted.
  const uint32_t alignment = align > 1 ? static_cast<uint32_t>(align) : 1;
  const uint64_t bytes = uint64_t{size} + alignment;
  if (bytes > UINT32_MAX || Mem::g_Manager == nullptr) return false;
  char* block = static_cast<char*>(
      allocate_data(allocator != 0 ? allocator : data_allocator_, static_cast<size_t>(bytes)));
  if (block == nullptr) return false;
  // Unregistered, the block could be neither shared with objects built in it nor freed.
  if (!Mem::g_Manager->AddBlackoutRange(block, static_cast<uint32_t>(bytes), true)) {
    Mem::Free(block);
    return false;
  }
  char* data = alignment > 1 ? align_up(block, alignment) : block;
  const uint32_t offset = entry_word(index, kEntryOffset);
  // Seek reports the position it reached. Any other position, or a short read, unregisters and
  // frees the block.
  if (stream_->Seek(offset, File::Stream::kBaseStart) != offset ||
      stream_->Read(data, static_cast<int>(size), 1) != static_cast<int>(size)) {
    Mem::g_Manager->RemoveBlackoutRange(block);
    Mem::Free(block);
    return false;
  }
  // No blackout reference is taken here; the WADData made next takes the only one.
  chunks_[index] = data;
  return true;
}

// Frees a chunk that no record holds.
void WADLoader::drop_chunk(int index) {
  // chunks_ holds the aligned pointer, so the blackout range is looked up to find the block's
  // start before freeing it.
  char* data = chunks_[index];
  chunks_[index] = nullptr;
  Mem::RangeDesc range{};
  if (data == nullptr || !Mem::g_Manager->FindBlackoutRange(data, range)) return;
  void* block = reinterpret_cast<void*>(range.first);
  Mem::g_Manager->RemoveBlackoutRange(block);
  Mem::Free(block);
}

WADData* WADLoader::make_record(int index) {
  Mem::ScopedAllocator records(record_allocator_);
  return new WADData(this, index);
}

File::Stream* WADLoader::OpenStream(const char* name, uint32_t mode) {
  return open_stream(get_index(name), mode);
}

File::Stream* WADLoader::OpenStream(checksum32 name, uint32_t mode) {
  return open_stream(get_index(name), mode);
}

File::Stream* WADLoader::open_stream(int index, uint32_t mode) {
  if (!in_range(index) || records_ == nullptr) return nullptr;
  // A whole archive makes a record on demand so the MemFile can share the block; the record's
  // constructor puts it in records_.
  if (loaded_whole_ && records_[index] == nullptr && make_record(index) == nullptr) return nullptr;
  Mem::ScopedAllocator records(record_allocator_);
  if (records_[index] != nullptr) return new MemFile(FileDataRef(records_[index]));
  if (stream_ == nullptr) return nullptr;
  // A streamed entry without a record is read straight from the archive stream, through a window
  // at the entry's offset and size.
  return new File::SubStream(stream_, entry_word(index, kEntryOffset),
                             entry_word(index, kEntrySizeField), (mode & File::kModeDirect) == 0);
}

bool WADLoader::SetData(void* source) {
  // data_start_ is set only by a whole load, so a streamed archive is refused.
  if (source == nullptr || data_start_ == nullptr) return false;
  const uint32_t unpacked = unpacked_size();
  const uint32_t stored = stored_size();
  // Each decompressor is tried until one yields the full unpacked size. An uncompressed source is
  // moved with memmove, which allows overlap, unless it already is the data area.
  if (stored != unpacked) {
    bool inflated = false;
    for (Decompressor* decompressor : decompressors_) {
      if (decompressor == nullptr) continue;
      inflated = decompressor->Decompress(source, static_cast<int>(stored), data_start_,
                                          static_cast<int>(unpacked)) == static_cast<int>(unpacked);
      if (inflated) break;
    }
    if (!inflated) return false;
  } else if (source != data_start_) {
    std::memmove(data_start_, source, unpacked);
  }
  return run_data_callback();
}

void* WADLoader::allocate_data(checksum32 allocator, size_t size) const {
  // Hands the fallback allocator to Mem::AllocFrom alongside the requested one.
  return Mem::AllocFrom(allocator, fallback_allocator_, size);
}

}  // namespace Wad
