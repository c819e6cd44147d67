#pragma once
// Stand-in for the console's movie decoder library, and the movie file's layout.
//
// A movie file: a 48-byte header (read as 64 bytes), the component list, one information
// block per component behind it, an optional frame offset table, and the movie data: the
// frames one after another. All fields are big-endian. Each frame starts with two words
// (the size of the next frame, the size of the one before), then one size word per
// component and the components' data in list order. A video component is one motion-JPEG
// picture; an audio component holds one block per track, all of one size.
//
// The audio block is this stand-in's own: a u32 sample count, then that many sample
// frames of the movie's channels, interleaved big-endian signed 16-bit.
//
// Decoded pictures are three planes (Y full size, U and V at half width and half height)
// laid out as 8-bit intensity textures, so the graphics stand-in draws them as they are.

#include <cstdint>

namespace Plat::Thp {

// ---- The file ----

inline constexpr uint32_t kVersion = 0x11000;
inline constexpr uint32_t kHeaderBytes = 48;
inline constexpr uint32_t kHeaderReadBytes = 64;
// Header fields, by offset.
inline constexpr uint32_t kHeaderIdentifier = 0;  // "THP\0"
inline constexpr uint32_t kHeaderVersion = 4;
inline constexpr uint32_t kHeaderLargestFrame = 8;
inline constexpr uint32_t kHeaderLargestSamples = 12;
inline constexpr uint32_t kHeaderFrameRate = 16;  // f32
inline constexpr uint32_t kHeaderFrames = 20;
inline constexpr uint32_t kHeaderFirstFrameSize = 24;
inline constexpr uint32_t kHeaderMovieDataSize = 28;
inline constexpr uint32_t kHeaderComponentList = 32;
inline constexpr uint32_t kHeaderFrameOffsets = 36;  // 0: no table
inline constexpr uint32_t kHeaderMovieData = 40;

// The component list: a u32 count, then 16 type bytes; read as 32 bytes.
inline constexpr uint32_t kMaxComponents = 16;
inline constexpr uint32_t kComponentListBytes = 20;
inline constexpr uint32_t kComponentListReadBytes = 32;
inline constexpr uint8_t kComponentVideo = 0;
inline constexpr uint8_t kComponentAudio = 1;
inline constexpr uint8_t kComponentNone = 0xFF;  // the list's unused type bytes

// Information blocks, each read as 32 bytes.
inline constexpr uint32_t kInfoReadBytes = 32;
inline constexpr uint32_t kVideoInfoBytes = 12;  // width, height, video type
inline constexpr uint32_t kAudioInfoBytes = 16;  // channels, frequency, samples, tracks

// Video type bits: interlaced, and the field an interlaced movie starts on.
inline constexpr uint32_t kVideoInterlaced = 1;
inline constexpr uint32_t kVideoOddFieldFirst = 2;

// A frame's two leading words, before its component sizes.
inline constexpr uint32_t kFrameHeaderBytes = 8;

// ---- The decoder ----

inline constexpr uint32_t kWorkAreaBytes = 4096;

// Results of VideoDecode.
inline constexpr int32_t kDecodeOk = 0;
inline constexpr int32_t kDecodeBadData = 1;      // not a picture the decoder reads
inline constexpr int32_t kDecodeWrongSize = 2;    // a picture of another size
inline constexpr int32_t kDecodeNoRoom = 3;       // the planes are too small for it

// The bytes of one plane of `width` x `height` texels.
uint32_t PlaneBytes(uint32_t width, uint32_t height);

struct Planes {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  uint32_t y_capacity = 0;   // bytes at y
  uint32_t uv_capacity = 0;  // bytes at u and at v each
};

// Prepares the decoder; true once it is ready.
bool Init();

// Decodes one picture of `size` bytes, which must be `width` x `height`, into the planes
// (U and V at half width and half height, each the average of its 2 x 2 pixels).
int32_t VideoDecode(const void* data, uint32_t size, uint32_t width, uint32_t height,
                    const Planes& planes, void* work);

// The bytes of an audio block of `samples` sample frames of `channels` channels.
uint32_t AudioBlockBytes(uint32_t samples, uint32_t channels);

// Decodes the audio block of `size` bytes into interleaved stereo (mono is doubled onto
// both sides; of more channels the first two are kept), at most `capacity` stereo samples.
// Returns the stereo samples written; 0 for a block that runs past its size or does not fit.
uint32_t AudioDecode(int16_t* out, uint32_t capacity, const void* block, uint32_t size,
                     uint32_t channels);

}  // namespace Plat::Thp
