/*
 * Loads sample files through the archive manager and wraps their frames in reference-counted
 * Sample objects without copying them. LoadKZASample checks the header against the file's size and
 * the device's limits, then points the sample at the bytes after the header. hold_file pins those
 * bytes, either by raising the counts of the counted archive block holding them or by keeping the
 * file handle, and the destructor gives the counts back.
 */
#include "core/sys_aud_sample.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "core/adpcm.h"
#include "core/bytes.h"
#include "core/mem_manager.h"
#include "core/wad_manager.h"
#include "core/x_sys_aud_device.h"

namespace Sys::Audio {

namespace {

// The sample magic as its bytes read from a file written little-endian.
constexpr uint32_t kReversedMagic = 0x20415A4B;

// What one frame of the type must hold for the decoder to read it safely, with the
// channels and bit depth the type has.
bool frame_layout_is_sound(const Format& f) {
  if (f.channels != 1 && f.channels != 2) return false;
  switch (f.type) {
    case kFormatPCM16:
      // For example, stereo PCM16 at 14 samples per frame must declare 2 * 2 * 14 = 56 bytes per
      // frame.
      return f.bits_per_sample == 16 && f.samples_per_frame > 0 &&
             f.bytes_per_frame == 2 * f.channels * f.samples_per_frame;
    case kFormatKzaAdpcm:
      return f.bits_per_sample == 4 && f.samples_per_frame == kAdpcmSamplesPerFrame &&
             f.bytes_per_frame ==
                 (f.channels == 2 ? kAdpcmStereoFrameBytes : kAdpcmMonoFrameBytes);
    // The rest play as silence: no frame byte is read.
    case kFormatPCM8:
      return f.bits_per_sample == 8;
    case kFormatKzaAdpcmEc:
      return f.bits_per_sample == 4 && f.channels == 1;
    case kFormatUndefined:
    case kFormatVag:
    case kFormatXma:
      return true;
    default:
      return false;
  }
}

bool frames_fit(uint32_t frame_count, const Format& f, uint64_t file_size) {
  // The count ends up in an int member, so anything above the int range is refused first.
  if (frame_count > static_cast<uint32_t>(std::numeric_limits<int>::max())) return false;
  const uint64_t bytes = uint64_t{frame_count} * f.bytes_per_frame;
  // The caller has already checked that the file holds a whole header, so this subtraction cannot
  // wrap; 100 frames of 8 bytes need 800 bytes after the 52-byte header.
  return bytes <= file_size - kSampleHeaderSize;
}

}  // namespace

Sample::Sample(const Format& format, int frame_count, const uint8_t* data)
    : Spt::RefInterface<Sample>(this), format_(format), frame_count_(frame_count), data_(data) {}

Sample::~Sample() {
  if (blackout_ != nullptr && Mem::g_Manager != nullptr) {
    // Two releases, matching the two raises made in hold_file.
    Mem::g_Manager->DecBlackoutRef(blackout_);
    Mem::g_Manager->DecBlackoutRef(blackout_);
  }
}

void Sample::hold_file(Wad::FileDataRef file) {
  file_data_ = reinterpret_cast<const uint8_t*>(file->Data());
  Mem::RangeDesc range;
  // Memory in a counted archive block is pinned by the block's count, so the handle is not kept.
  if (Mem::g_Manager != nullptr && Mem::g_Manager->FindBlackoutRange(file_data_, range) &&
      (range.flags & Mem::kRangeCounted) != 0) {
    Mem::g_Manager->IncBlackoutRef(data_);
    Mem::g_Manager->IncBlackoutRef(file_data_ + kSampleFormatOffset);
    blackout_ = file_data_;
    return;
  }
  // Otherwise the handle itself keeps the bytes alive until the sample dies.
  file_ = std::move(file);
}

Sample* LoadSample(const char* name) {
  char path[256];
  const int length = std::snprintf(path, sizeof path, "audio/%s.sfx.wii", name);
  // A path that would not fit in 256 bytes is refused rather than cut short.
  if (length < 0 || length >= static_cast<int>(sizeof path)) return nullptr;
  return LoadKZASample(path);
}

Sample* LoadKZASample(const char* path) {
  if (Wad::g_Manager == nullptr) return nullptr;
  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  if (!file || file->Data() == nullptr || file->Size() < static_cast<int>(kSampleHeaderSize)) {
    return nullptr;
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file->Data());
  const uint32_t magic = Bytes::LoadBE32(bytes);
  if (magic != kSampleMagic && magic != kReversedMagic) return nullptr;

  uint32_t frame_count = Bytes::LoadBE32(bytes + 4);
  Format format = Format::Load(bytes + kSampleFormatOffset);
  // Both fields were first read big-endian; a reversed magic means they must be re-read in
  // little-endian order.
  if (magic == kReversedMagic) {
    frame_count = Bytes::LoadLE32(bytes + 4);
    format.Swap();
  }
  if (!frame_layout_is_sound(format) || !FitsVoiceRing(format) || !CanResample(format) ||
      !frames_fit(frame_count, format, static_cast<uint64_t>(file->Size()))) {
    return nullptr;
  }

  Sample* sample =
      new Sample(format, static_cast<int>(frame_count), bytes + kSampleHeaderSize);
  if (sample == nullptr) return nullptr;
  sample->hold_file(std::move(file));
  return sample;
}

}  // namespace Sys::Audio
