// One frame of the graphics stand-in's software rasterizer: 4,000 lit, textured, alpha
// blended triangles covering the whole 640 x 448 picture, then the display copy, measured
// against the console's 16,667 us frame. The fill peer clears the frame's pixels with
// memset; the raster benchmark reports its ratio to that peer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/gx.h"
#include "platform/gx_texel_layout.h"
#include "platform/mtx.h"
#include "platform/xfb_pixel.h"

namespace {

namespace Gx = Plat::Gx;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 448;
// The grid cells are 640 / 50 = 12.8 px by 448 / 40 = 11.2 px, so the quads tile the picture with
// no gap or overlap.
constexpr uint32_t kColumns = 50;
constexpr uint32_t kRows = 40;  // 2,000 quads, 4,000 triangles
constexpr double kConsoleFrameUs = 16'667.0;
// 640 x 448 pixels at 4 bytes each is 1,146,880 bytes, the size both memset peers clear.
constexpr size_t kFramePixelBytes = size_t{kWidth} * kHeight * 4;

// A 64 x 64 RGBA8 checker with translucent squares.
std::vector<uint8_t> make_texture() {
  constexpr uint32_t kSize = 64;
  // The buffer is sized by the library's level size because texels are stored in tiles, not in
  // rows.
  std::vector<uint8_t> image(Gx::Texel::LevelSize(Gx::TexFormat::Rgba8, kSize, kSize));
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      const Gx::Texel::Location at = Gx::Texel::Locate(Gx::TexFormat::Rgba8, kSize, x, y);
      // Squares are 8 texels across; x 9, y 3 gives 1 + 0 = 1, odd, so that texel is dark.
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      uint8_t* tile = image.data() + at.tile_offset;
      // Each texel's four bytes are split into two byte pairs at 2 x index, one pair in each
      // 32-byte half of its tile.
      tile[2 * at.index] = light ? 255 : 160;
      tile[2 * at.index + 1] = light ? 240 : 40;
      tile[32 + 2 * at.index] = light ? 200 : 90;
      // x x 4 runs from 0 to 252 across the 64 columns, so it always fits in a byte.
      tile[32 + 2 * at.index + 1] = static_cast<uint8_t>(x * 4);
    }
  }
  return image;
}

void set_up(const std::vector<uint8_t>& texture) {
  Plat::Mtx::Matrix44 projection;
  // Depth runs from 0 to 100, so the z of -50 used by vertex() falls inside that range.
  Plat::Mtx::Ortho(projection, 0, kHeight, 0, kWidth, 0, 100);
  Gx::SetProjection(projection, Gx::ProjectionType::Orthographic);
  Gx::SetViewport(0, 0, kWidth, kHeight, 0, 1);
  Gx::SetScissor(0, 0, kWidth, kHeight);
  Gx::ClearVtxDesc();
  // Every attribute is sent directly. The formats below must match the order and types that
  // vertex() emits, or the stream is misread.
  for (Gx::Attr attr : {Gx::Attr::Position, Gx::Attr::Normal, Gx::Attr::Color0, Gx::Attr::Tex0}) {
    Gx::SetVtxDesc(attr, Gx::AttrType::Direct);
  }
  Gx::SetVtxAttrFmt(0, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
  Gx::SetVtxAttrFmt(0, Gx::Attr::Normal, Gx::CompCount::Three, Gx::CompType::F32, 0);
  Gx::SetVtxAttrFmt(0, Gx::Attr::Color0, Gx::CompCount::Four, Gx::CompType::Rgba8, 0);
  Gx::SetVtxAttrFmt(0, Gx::Attr::Tex0, Gx::CompCount::Two, Gx::CompType::F32, 0);
  Gx::LightObj light;
  Gx::InitLightColor(light, {255, 240, 220, 255});
  Gx::InitLightPos(light, 320, 224, 200);
  Gx::InitLightAttn(light, 1, 0, 0, 1, 0, 0);
  Gx::LoadLightObjImm(light, 1);
  Gx::SetNumChans(1);
  Gx::SetChanCtrl(Gx::Channel::Color0A0, true, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, 1,
                  Gx::DiffuseFn::Clamp, Gx::AttnFn::Spot);
  Gx::SetChanAmbColor(Gx::Channel::Color0A0, {40, 40, 40, 255});
  Gx::TexObj object;
  Gx::InitTexObj(object, texture.data(), 64, 64, Gx::TexFormat::Rgba8, Gx::TexWrap::Repeat,
                 Gx::TexWrap::Repeat, false);
  Gx::LoadTexObj(object, 0);
  Gx::SetNumTexGens(1);
  Gx::SetTexCoordGen(0, Gx::TexGenType::Mtx2x4, Gx::TexGenSrc::Tex0, Gx::kIdentityTexMtx);
  Gx::SetNumTevStages(1);
  Gx::SetTevOrder(0, 0, 0, Gx::RasColor::Color0A0);
  Gx::SetTevOp(0, Gx::TevMode::Modulate);
  // Source-alpha blending reads each destination pixel before writing it, which makes each covered
  // pixel cost more than a plain write.
  Gx::SetBlendMode(Gx::BlendMode::Blend, Gx::BlendFactor::SrcAlpha, Gx::BlendFactor::InvSrcAlpha,
                   Gx::LogicOp::Noop);
  // All quads share z -50, so LessEqual lets each triangle pass where an earlier one already wrote
  // depth.
  Gx::SetZMode(true, Gx::Compare::LessEqual, true);
  // With culling off, the quads draw whatever their winding.
  Gx::SetCullMode(Gx::CullMode::None);
  Gx::SetDispCopySrc(0, 0, kWidth, kHeight);
  Gx::SetDispCopyDst(kWidth, kHeight);
  Gx::SetDispCopyYScale(1.0f);
}

void vertex(float x, float y, float s, float t) {
  Gx::Position3f32(x, y, -50.0f);
  Gx::Normal3f32(0, 0, 1);
  Gx::Color4u8(255, 255, 255, 200);
  Gx::TexCoord2f32(s, t);
}

void draw_frame(uint8_t* xfb) {
  constexpr float kCellWidth = static_cast<float>(kWidth) / kColumns;
  constexpr float kCellHeight = static_cast<float>(kHeight) / kRows;
  for (uint32_t row = 0; row < kRows; ++row) {
    // The count is 50 x 4 = 200 vertices, which must equal the number issued before End.
    Gx::Begin(Gx::Primitive::Quads, 0, kColumns * 4);
    for (uint32_t column = 0; column < kColumns; ++column) {
      const float x = static_cast<float>(column) * kCellWidth;
      const float y = static_cast<float>(row) * kCellHeight;
      vertex(x, y, 0, 0);
      vertex(x + kCellWidth, y, 1, 0);
      vertex(x + kCellWidth, y + kCellHeight, 1, 1);
      vertex(x, y + kCellHeight, 0, 1);
    }
    Gx::End();
  }
  // The display copy is inside the timed frame.
  Gx::CopyDisp(xfb, true);
}

// Microseconds one memset of the frame's pixels takes, averaged over many.
double fill_peer_us(std::vector<uint8_t>& pixels) {
  constexpr int kRuns = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    // The value changes every run, and ClobberMemory keeps the stores from being dropped.
    std::memset(pixels.data(), i, pixels.size());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kRuns;
}

void BM_RasterFrame(benchmark::State& state) {
  std::vector<uint8_t> fifo(1 << 20);
  Gx::Init(fifo.data(), static_cast<uint32_t>(fifo.size()));
  const std::vector<uint8_t> texture = make_texture();
  // The size follows the platform's stride for a 640-pixel row, which can differ from 640 x 4.
  std::vector<uint8_t> xfb(Plat::Xfb::Stride(kWidth) * kHeight);
  set_up(texture);
  double spent_us = 0.0;
  for (auto _ : state) {
    // Each frame is timed with its own clock around draw_frame, so the ClobberMemory after it is
    // left out.
    const auto start = std::chrono::steady_clock::now();
    draw_frame(xfb.data());
    spent_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    benchmark::ClobberMemory();
  }
  // The peer is measured once, after the timed loop. A 4,000 us frame against a 50 us memset would
  // report 80.
  std::vector<uint8_t> pixels(kFramePixelBytes);
  const double frame_us = spent_us / static_cast<double>(state.iterations());
  state.counters["frame_us"] = frame_us;
  // Reported as a fraction of the console frame: 8,333 us gives about 0.5.
  state.counters["console_frames"] = frame_us / kConsoleFrameUs;
  state.counters["x_memset_peer"] = frame_us / fill_peer_us(pixels);
}

void BM_FillPeerMemset(benchmark::State& state) {
  std::vector<uint8_t> pixels(kFramePixelBytes);
  int value = 0;
  for (auto _ : state) {
    std::memset(pixels.data(), ++value, pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFramePixelBytes));
}

}  // namespace

BENCHMARK(BM_RasterFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillPeerMemset)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
