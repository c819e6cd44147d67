#pragma once
// Materials: how a mesh is drawn. Up to four texture passes with their colours and blend
// modes, optional lightmap, specular and intensity-map effects, lighting, depth and culling
// switches, a frame clock for flip-book textures and scrolling or waving texture
// coordinates. Material is the portable part; the console material (WiiMaterial) adds the
// effect blocks and texture slots and turns a material into graphics state.
//
// Material record: 452 bytes, big-endian, stored one after another in a material-library
// block, each followed by its key tracks. A material is a native object built beside its
// record: it decodes the file fields, keeps the run-time fields itself and holds a reference
// on the memory range of the record, plus one for every key array it samples in place.
//   0 .. 27  list node, reference part, table: run-time, the bytes are not read
//   28 checksum, 32 name checksum, 36 flags
//   40 .. 42 id and animation flags: run-time
//   43 alpha cutoff (u8), 44 z push (s8), 45 .. 47 not read
//   48 .. 63 the animation clock: run-time
//   64 static UV channel count (u16), 66 texture-coordinate generator count (u16)
//   68 pass count (u32, at most 4), 72 four 80-byte pass records
//   392 lightmap, 400 specular, 412 intensity-map effect; 424 .. 451 texture slots: run-time
// Pass record: colour (4 f32), texture checksum, blend mode (u8), blend factor source (u8),
// has UV animation (u8), fixed blend factor (u8), the 52-byte UV animation, UV channel.
// UV animation: base offsets U and V (f32); the key counts of the six tracks (scroll U, V,
// wave frequency U, V, wave amplitude U, V); period (not read: the tracks give it); offsets
// U and V, scroll positions U and V (f32).
// Key tracks: for each pass below the pass count with UV animation, for each of its six
// tracks with K > 0 keys: {u32 K, u32 not read}, then K keys of {u32 time, f32 value}.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"
#include "gfx/color.h"
#include "gfx/key_track.h"

namespace Gfx {

class Texture;
class TextureLib;

// Hands out the material ids, the sort keys of opaque meshes.
extern Mem::IDPool<unsigned short> g_MaterialIDPool;

class UVAnimParams {
 public:
  enum Track { ScrollU, ScrollV, WaveFreqU, WaveFreqV, WaveAmpU, WaveAmpV, kTrackCount };
  static constexpr uint32_t kSize = 52;
  static constexpr uint32_t kTrackHeaderSize = 8;

  UVAnimParams() = default;
  UVAnimParams(const UVAnimParams&) = delete;
  UVAnimParams& operator=(const UVAnimParams&) = delete;

  // Takes the stored fields of the 52 bytes at `p`.
  void Decode(const uint8_t* p);
  // Takes up the stored tracks at `p`, reading nothing at or past `end`: the position after
  // them, or null when a track does not fit (then no track is taken up).
  const uint8_t* Pip(const uint8_t* p, const uint8_t* end);
  // Back to six default tracks, giving the in-place ones back.
  void ReleaseTracks();

  const KeyTrack<float>& GetTrack(Track track) const { return tracks_[track]; }
  uint32_t GetStoredKeyCount(Track track) const { return key_counts_[track]; }

  float base_offset_u = 0.0f;
  float base_offset_v = 0.0f;
  uint32_t period = 0;
  float offset_u = 0.0f;
  float offset_v = 0.0f;
  float scroll_pos_u = 0.0f;
  float scroll_pos_v = 0.0f;

 private:
  uint32_t key_counts_[kTrackCount] = {};
  KeyTrack<float> tracks_[kTrackCount];
  Mem::RangeRef key_references_[kTrackCount];
};

struct PerPassData {
  static constexpr uint32_t kSize = 80;

  PerPassData() = default;
  PerPassData(const PerPassData&) = delete;
  PerPassData& operator=(const PerPassData&) = delete;

  void Decode(const uint8_t* p);

  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t texture_checksum = 0;
  uint8_t blend_mode = 0;
  uint8_t blend_factor_source = 0;
  uint8_t has_uv_anim = 0;
  uint8_t fixed_blend_factor = 0;
  UVAnimParams uv_anim;
  uint32_t uv_channel = 0;
};

class Material : public Link::Node<Material>, public Spt::RefInterface<Material>, public Mem::Allocated {
 public:
  static constexpr uint32_t kRecordSize = 452;
  static constexpr int kMaxPasses = 4;

  // Flags.
  static constexpr uint32_t kFlagSpecular = 0x00000001;
  static constexpr uint32_t kFlagLit = 0x00000002;
  static constexpr uint32_t kFlagSecondAlphaPass = 0x00000004;
  static constexpr uint32_t kFlagNoCull = 0x00000080;
  static constexpr uint32_t kFlagNoDepth = 0x00000100;
  static constexpr uint32_t kFlagLightmap = 0x00020000;
  static constexpr uint32_t kFlagIntensityMap = 0x00100000;
  static constexpr uint32_t kFlagDepthOnly = 0x00200000;
  static constexpr uint32_t kFlagKeepDepthWrite = 0x00400000;

  // Animation flags.
  static constexpr uint8_t kAnimFlipBook = 0x01;
  static constexpr uint8_t kAnimUV = 0x02;

  // Play types, in the low seven bits of the play mode; bit 7 asks for a restart.
  static constexpr uint8_t kPlayStopped = 0;
  static constexpr uint8_t kPlayOnce = 1;
  static constexpr uint8_t kPlayLoop = 2;
  static constexpr uint8_t kPlayPingPong = 3;
  static constexpr uint8_t kPlayRestart = 0x80;

  // The lights a lit mesh is given.
  static constexpr int kLightsPerMesh = 4;

  struct AnimInstructions {
    uint32_t start_frame = 0;
    uint32_t end_frame = 0;
    float speed = 1.0f;  // frames per millisecond
    uint8_t direction = 0;  // 0 forward, 1 backward
    uint8_t play_type = kPlayOnce;
  };

  // A run-time material: no record, cutoff 1, everything else cleared.
  Material();
  // A material over the record at `record` (whose 452 bytes the caller has checked).
  explicit Material(const uint8_t* record);
  // Gives the id back and leaves its list.
  ~Material() override;

  virtual uint32_t Sizeof() const = 0;
  virtual void PostLoad() = 0;
  virtual void BindTextures(TextureLib* library) = 0;
  virtual int GetNumBasePasses() const { return 1; }
  virtual PerPassData* GetBasePass(int index) = 0;
  virtual int GetNumTextureSlots() const { return 1; }
  virtual Texture* GetTexture(int slot) const = 0;
  virtual int GetNumStaticUVChannels() const;
  virtual bool UsesEnvironmentMapping() const;
  virtual void ApplyStateChanges(int light_count) = 0;
  virtual void MarkDirty() {}
  virtual void UpdateDirty() {}
  // Whether the stored counts leave the record usable (the platform's limits).
  virtual bool IsRecordUsable() const { return GetNumBasePasses() <= kMaxPasses; }

  // Takes up the key tracks after the record at `p`, reading nothing at or past `end`: the
  // position past the material's data, or null when the record's counts are not usable or
  // a track does not fit.
  const uint8_t* Pip(const uint8_t* p, const uint8_t* end);

  uint32_t Animate(uint32_t elapsed);
  void PlayAnimation(const AnimInstructions* instructions);
  void StopAnimation() { play_mode_ = kPlayStopped; }
  void UpdateTextureAnimations(uint32_t frame);
  void UpdateUVAnimations(uint32_t frame, uint32_t elapsed);

  int GetNumLights() const { return (flags_ & kFlagLit) != 0 ? kLightsPerMesh : 0; }
  bool UsesAlpha();

  checksum32 GetChecksum() const { return checksum_; }
  checksum32 GetNameChecksum() const { return name_checksum_; }
  uint32_t GetFlags() const { return flags_; }
  uint16_t GetId() const { return id_; }
  uint8_t GetAnimFlags() const { return anim_flags_; }
  uint8_t GetAlphaCutoff() const { return alpha_cutoff_; }
  int8_t GetZPush() const { return z_push_; }
  uint32_t GetCurrentFrame() const { return current_frame_; }
  uint32_t GetStartFrame() const { return start_frame_; }
  uint32_t GetEndFrame() const { return end_frame_; }
  uint16_t GetSpeed() const { return speed_; }
  uint8_t GetPlayMode() const { return play_mode_; }
  int8_t GetDirection() const { return direction_; }
  // The record the material was built over; null for a run-time material.
  const uint8_t* GetRecord() const { return record_; }

  void SetChecksum(checksum32 checksum) { checksum_ = checksum; }
  void SetNameChecksum(checksum32 checksum) { name_checksum_ = checksum; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetAlphaCutoff(uint8_t cutoff) { alpha_cutoff_ = cutoff; }
  void SetCurrentFrame(uint32_t frame) { current_frame_ = frame; }

 protected:
  uint8_t anim_flags_ = 0;

 private:
  void step_forward(uint32_t step);
  void step_backward(uint32_t step);

  const uint8_t* record_ = nullptr;
  Mem::RangeRef record_reference_;
  checksum32 checksum_ = 0;
  checksum32 name_checksum_ = 0;
  uint32_t flags_ = 0;
  uint16_t id_ = Mem::IDPool<unsigned short>::kNone;
  uint8_t alpha_cutoff_ = 1;
  int8_t z_push_ = 0;
  uint32_t current_frame_ = 0;
  uint32_t start_frame_ = 0;
  uint32_t end_frame_ = 0xFFFFFFFF;
  uint16_t speed_ = 32767;
  uint8_t play_mode_ = kPlayOnce | kPlayRestart;
  int8_t direction_ = 0;
};

}  // namespace Gfx
