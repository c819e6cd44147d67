/*
 * Materials decode their fixed fields from a big-endian file record at construction; Pip then
 * walks the key tracks stored after the record and points each animated pass's UV tracks at them
 * in place. Animate advances the frame clock by elapsed milliseconds times speed.
 * UpdateTextureAnimations hands a frame to flip-book textures, and UpdateUVAnimations treats its
 * frame as milliseconds and rebuilds each pass's offsets from its tracks. Pip must run before UV
 * updates for the tracks to hold stored keys; until then every track is the default {0, 0} and
 * samples 0.
 */
#include "gfx/material.h"

#include <algorithm>
#include <cmath>

#include "core/bytes.h"
#include "core/convert.h"
#include "gfx/texture.h"

namespace Gfx {

// Built before main, from the C library heap.
Mem::IDPool<unsigned short> g_MaterialIDPool(1024);

namespace {

constexpr uint32_t kChecksumOffset = 28;
constexpr uint32_t kNameChecksumOffset = 32;
constexpr uint32_t kFlagsOffset = 36;
constexpr uint32_t kAlphaCutoffOffset = 43;
constexpr uint32_t kZPushOffset = 44;
constexpr float kFullSpeed = 32767.0f;

// The distance is taken in 64 bits, so a size from a large key count is compared without wrapping;
// a null or past-the-end p never fits.
bool fits(const uint8_t* p, const uint8_t* end, uint64_t size) {
  return p != nullptr && p <= end && static_cast<uint64_t>(end - p) >= size;
}

}  // namespace

// ---- Texture-coordinate animation ----

void UVAnimParams::Decode(const uint8_t* p) {
  base_offset_u = Bytes::LoadBEF32(p);
  base_offset_v = Bytes::LoadBEF32(p + 4);
  // Bytes 8 to 31 hold the six key counts; bytes 32 to 35 are skipped, so period is left to Pip.
  for (int track = 0; track < kTrackCount; ++track) key_counts_[track] = Bytes::LoadBE32(p + 8 + 4 * track);
  offset_u = Bytes::LoadBEF32(p + 36);
  offset_v = Bytes::LoadBEF32(p + 40);
  scroll_pos_u = Bytes::LoadBEF32(p + 44);
  scroll_pos_v = Bytes::LoadBEF32(p + 48);
}

const uint8_t* UVAnimParams::Pip(const uint8_t* p, const uint8_t* end) {
  period = 0;
  for (int track = 0; track < kTrackCount; ++track) {
    const uint32_t count = key_counts_[track];
    // A track with no stored keys takes no bytes, not even a header, and becomes the default
    // track.
    if (count == 0) {
      tracks_[track] = KeyTrack<float>();
      continue;
    }
    // A count of 3 needs 8 header bytes plus 3 keys of 8 bytes, 32 in all.
    const uint64_t size = kTrackHeaderSize + uint64_t{count} * KeyTrack<float>::kKeySize;
    // The header repeats the count; one that differs is not a track of this record.
    if (!fits(p, end, size) || Bytes::LoadBE32(p) != count) {
      // Tracks taken up in earlier iterations are dropped too, so a failed walk leaves all six at
      // their defaults.
      ReleaseTracks();
      return nullptr;
    }
    const uint8_t* keys = p + kTrackHeaderSize;
    tracks_[track] = KeyTrack<float>(keys, count);
    key_references_[track].Reset(keys);
    // The period is the largest key time over all six tracks, so shorter tracks hold their last
    // value for the rest of it.
    period = std::max(period, tracks_[track].GetLargestTime());
    p += size;
  }
  return p;
}

void UVAnimParams::ReleaseTracks() {
  for (int track = 0; track < kTrackCount; ++track) {
    tracks_[track] = KeyTrack<float>();
    key_references_[track].Reset();
  }
  period = 0;
}

void PerPassData::Decode(const uint8_t* p) {
  color = {Bytes::LoadBEF32(p), Bytes::LoadBEF32(p + 4), Bytes::LoadBEF32(p + 8), Bytes::LoadBEF32(p + 12)};
  texture_checksum = Bytes::LoadBE32(p + 16);
  blend_mode = p[20];
  blend_factor_source = p[21];
  has_uv_anim = p[22];
  fixed_blend_factor = p[23];
  uv_anim.Decode(p + 24);
  uv_channel = Bytes::LoadBE32(p + 76);
}

// ---- Materials ----

Material::Material()
    : Link::Node<Material>(this), Spt::RefInterface<Material>(this), id_(g_MaterialIDPool.Take()) {}

Material::Material(const uint8_t* record)
    : Link::Node<Material>(this),
      Spt::RefInterface<Material>(this),
      record_(record),
      record_reference_(record),
      checksum_(Bytes::LoadBE32(record + kChecksumOffset)),
      name_checksum_(Bytes::LoadBE32(record + kNameChecksumOffset)),
      flags_(Bytes::LoadBE32(record + kFlagsOffset)),
      id_(g_MaterialIDPool.Take()),
      alpha_cutoff_(record[kAlphaCutoffOffset]),
      z_push_(static_cast<int8_t>(record[kZPushOffset])) {}

Material::~Material() {
  if (id_ != Mem::IDPool<unsigned short>::kNone) g_MaterialIDPool.Release(id_);
  id_ = Mem::IDPool<unsigned short>::kNone;
  Remove();
}

const uint8_t* Material::Pip(const uint8_t* p, const uint8_t* end) {
  // The record's counts are checked before anything past it is read, and the record itself must
  // fit before end.
  if (!IsRecordUsable() || !fits(p, end, Sizeof())) return nullptr;
  p += Sizeof();
  for (int i = 0; i < GetNumBasePasses(); ++i) {
    PerPassData* pass = GetBasePass(i);
    if (pass == nullptr || pass->has_uv_anim == 0) continue;
    anim_flags_ |= kAnimUV;
    p = pass->uv_anim.Pip(p, end);
    // Passes handled before the failing one keep the tracks they took up.
    if (p == nullptr) return nullptr;
  }
  return p;
}

// Only passes that also have a texture slot are looked at; one texture with mapping 0 is enough
// for a count of 1.
int Material::GetNumStaticUVChannels() const {
  const int passes = std::min(GetNumBasePasses(), GetNumTextureSlots());
  for (int i = 0; i < passes; ++i) {
    const Texture* texture = GetTexture(i);
    if (texture != nullptr && texture->GetMapping() == 0) return 1;
  }
  return 0;
}

bool Material::UsesEnvironmentMapping() const {
  const int passes = std::min(GetNumBasePasses(), GetNumTextureSlots());
  for (int i = 0; i < passes; ++i) {
    const Texture* texture = GetTexture(i);
    if (texture != nullptr && texture->GetMapping() == 1) return true;
  }
  return false;
}

// Only the first pass's blend mode is consulted; a material without a first pass reports no alpha.
bool Material::UsesAlpha() {
  const PerPassData* pass = GetBasePass(0);
  return pass != nullptr && pass->blend_mode != 0;
}

// ---- The frame clock ----

uint32_t Material::Animate(uint32_t elapsed) {
  if ((play_mode_ & ~kPlayRestart) == kPlayStopped) return current_frame_;
  // A restart makes this step 0, so the first call after PlayAnimation stays on the start frame.
  if ((play_mode_ & kPlayRestart) != 0) {
    elapsed = 0;
    play_mode_ &= static_cast<uint8_t>(~kPlayRestart);
  }
  // Whatever the step leaves of a whole frame is dropped, not carried.
  const double step = std::trunc(static_cast<double>(elapsed) * (static_cast<double>(speed_) / kFullSpeed));
  // At speed_ 16384, 10 ms gives 10 x 16384 / 32767, about 5.0002, so 5 frames.
  const auto whole = static_cast<uint32_t>(step);
  // A direction other than 0 or 1 leaves the frame where it is.
  if (direction_ == 0) {
    step_forward(whole);
  } else if (direction_ == 1) {
    step_backward(whole);
  }
  return current_frame_;
}

void Material::step_forward(uint32_t step) {
  const uint64_t frame = uint64_t{current_frame_} + step;
  if (frame <= end_frame_) {
    current_frame_ = static_cast<uint32_t>(frame);
    return;
  }
  // A loop from 10 to 20 at frame 18 with step 5 reaches 23, past 3, so looping lands on 13 and
  // ping-pong turns back to 17.
  const auto past = static_cast<uint32_t>(frame - end_frame_);
  switch (play_mode_ & ~kPlayRestart) {
    case kPlayOnce:
      current_frame_ = end_frame_;
      play_mode_ = kPlayStopped;
      break;
    case kPlayLoop: current_frame_ = start_frame_ + past; break;
    case kPlayPingPong:
      direction_ = 1;
      current_frame_ = end_frame_ - past;
      break;
    default: current_frame_ = static_cast<uint32_t>(frame); break;
  }
}

void Material::step_backward(uint32_t step) {
  const int64_t frame = int64_t{current_frame_} - step;
  if (frame >= int64_t{start_frame_}) {
    current_frame_ = static_cast<uint32_t>(frame);
    return;
  }
  // Start 10, end 20, frame 12 and step 5 give 7, short by 3; looping goes to 17 and ping-pong
  // turns forward to 13.
  const auto short_by = static_cast<uint32_t>(int64_t{start_frame_} - frame);
  switch (play_mode_ & ~kPlayRestart) {
    case kPlayOnce:
      current_frame_ = start_frame_;
      play_mode_ = kPlayStopped;
      break;
    case kPlayLoop: current_frame_ = end_frame_ - short_by; break;
    case kPlayPingPong:
      direction_ = 0;
      current_frame_ = start_frame_ + short_by;
      break;
    default: current_frame_ = static_cast<uint32_t>(frame); break;
  }
}

void Material::PlayAnimation(const AnimInstructions* instructions) {
  if (instructions == nullptr) return;
  current_frame_ = start_frame_ = instructions->start_frame;
  end_frame_ = instructions->end_frame;
  speed_ = static_cast<uint16_t>(static_cast<uint32_t>(Convert::ToS32(kFullSpeed * instructions->speed)));
  play_mode_ = static_cast<uint8_t>(instructions->play_type | kPlayRestart);
  direction_ = static_cast<int8_t>(instructions->direction);
}

// ---- Texture and texture-coordinate animation ----

void Material::UpdateTextureAnimations(uint32_t frame) {
  // Each flip-book texture marks the material dirty and takes the same frame; other textures are
  // skipped.
  for (int slot = 0; slot < GetNumTextureSlots(); ++slot) {
    Texture* texture = GetTexture(slot);
    if (texture == nullptr || (texture->GetFlags() & Texture::kFlagFlipBook) == 0) continue;
    MarkDirty();
    texture->Animate(frame);
  }
}

void Material::UpdateUVAnimations(uint32_t frame, uint32_t elapsed) {
  using Track = UVAnimParams::Track;
  const float seconds = 0.001f * static_cast<float>(frame);
  const float elapsed_seconds = 0.001f * static_cast<float>(elapsed);
  const int passes = std::min(GetNumBasePasses(), kMaxPasses);
  for (int i = 0; i < passes; ++i) {
    PerPassData* pass = GetBasePass(i);
    if (pass == nullptr || pass->has_uv_anim == 0) continue;
    MarkDirty();
    UVAnimParams& uv = pass->uv_anim;
    const uint32_t t = uv.period == 0 ? 0 : frame % uv.period;
    const float scroll_u = uv.GetTrack(Track::ScrollU).Evaluate(t);
    const float scroll_v = uv.GetTrack(Track::ScrollV).Evaluate(t);
    const float freq_u = uv.GetTrack(Track::WaveFreqU).Evaluate(t);
    const float freq_v = uv.GetTrack(Track::WaveFreqV).Evaluate(t);
    const float amp_u = uv.GetTrack(Track::WaveAmpU).Evaluate(t);
    const float amp_v = uv.GetTrack(Track::WaveAmpV).Evaluate(t);
    // The wave runs on the unwrapped time; only the tracks loop with the period.
    uv.offset_u = uv.base_offset_u + amp_u * std::sin(seconds * freq_u);
    uv.offset_v = uv.base_offset_v + amp_v * std::sin(seconds * freq_v);
    // Scroll positions carry over between calls: a scroll of 0.5 over 100 ms adds 0.05. fmod keeps
    // the sign of its first argument, so a negative scroll stays between -1 and 0.
    uv.scroll_pos_u = std::fmod(uv.scroll_pos_u + scroll_u * elapsed_seconds, 1.0f);
    uv.scroll_pos_v = std::fmod(uv.scroll_pos_v + scroll_v * elapsed_seconds, 1.0f);
    uv.offset_u += uv.scroll_pos_u;
    uv.offset_v += uv.scroll_pos_v;
  }
}

}  // namespace Gfx
