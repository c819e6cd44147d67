#pragma once
// Sound samples: a reference-counted block of frames with its format, loaded whole from a
// sample file found through the archive manager.
//
// Sample file ("audio/<name>.sfx.wii", big-endian): magic "KZA ", frame count (u32), the
// 12-byte format record, 32 reserved bytes, then the frames from offset 52. A file whose
// magic reads reversed was written little-endian; its header is read in that order and its
// frames are used as they stand.

#include <cstdint>

#include "core/mem.h"
#include "core/spt.h"
#include "core/sys_aud_format.h"
#include "core/wad_file.h"

namespace Sys::Audio {

inline constexpr uint32_t kSampleMagic = 0x4B5A4120;  // "KZA "
inline constexpr uint32_t kSampleHeaderSize = 52;
inline constexpr uint32_t kSampleFormatOffset = 8;

class Sample : public Mem::Allocated, public Spt::RefInterface<Sample> {
 public:
  // Frames that live elsewhere (a stream's ring): the caller keeps them alive.
  Sample(const Format& format, int frame_count, const uint8_t* data);
  ~Sample() override;
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;

  const Format& GetFormat() const { return format_; }
  int FrameCount() const { return frame_count_; }
  const uint8_t* Data() const { return data_; }
  // The loaded file's bytes, or null for frames that live elsewhere.
  const uint8_t* FileData() const { return file_data_; }

 private:
  friend Sample* LoadKZASample(const char* path);

  // Keeps the file's bytes alive for as long as the sample lives.
  void hold_file(Wad::FileDataRef file);

  Format format_;
  int frame_count_;
  const uint8_t* data_;
  const uint8_t* file_data_ = nullptr;
  // The archive block holding the file, counted twice (once for the frames, once for the
  // format) while the sample lives; or, when the file lies in no counted block, the handle.
  const void* blackout_ = nullptr;
  Wad::FileDataRef file_;
};

// Loads "audio/<name>.sfx.wii"; null when the name does not fit or the load fails.
Sample* LoadSample(const char* name);
// Null for a missing file, a bad magic, a header the file's bytes cannot back or a format
// the device cannot play from it; no reference on the file is then held.
Sample* LoadKZASample(const char* path);

}  // namespace Sys::Audio
