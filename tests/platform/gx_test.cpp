/*
 * Drives the Gx command API and checks what the simulated GP does with it. Each call writes
 * commands into a FIFO laid in a fixture-owned block. The GP executes them up to the breakpoint,
 * or all of them when none is set, on the thread whose call moves the breakpoint. Executed draws,
 * copies, tokens and flushes collect in a record that TakeGxRecord returns and empties, and each
 * draw carries the GP state in force. GxHandOver adds a swap thread and video retraces to check a
 * whole frame hand-over.
 */
#include "platform/gx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gx_record.h"
#include "platform/os.h"
#include "platform/vi.h"

namespace {

namespace Gx = Plat::Gx;
using Plat::Test::GxEventType;

// An XFB for the default copy settings: 480 lines of 640 pixels, 2 bytes each.
constexpr size_t kXfbBytes = 640 * 480 * 2;

class GxTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(4096); }
  // GP costs, the draw sync callback and s_tokens outlive a test, so they are reset here to keep
  // one test's settings out of the next.
  void TearDown() override {
    Plat::Test::SetGpCosts({});
    Gx::SetDrawSyncCallback(nullptr);
    s_tokens.clear();
  }

  // Zeroes a fresh block and starts the FIFO in it; tests needing a small FIFO call this again
  // with their own size.
  void Start(uint32_t size) {
    block_.assign(size, 0);
    fifo_ = Gx::Init(block_.data(), size);
  }

  // This is where the CPU writes the next command; breakpoints and display-list checks use such
  // positions.
  void* WritePointer() {
    void* read;
    void* write;
    Gx::GetFifoPtrs(fifo_, &read, &write);
    return write;
  }
  // Gives a byte offset from the block start, so positions in a wrapping FIFO can be compared with
  // sizes.
  uint32_t Offset(void* pointer) {
    return static_cast<uint32_t>(static_cast<uint8_t*>(pointer) - block_.data());
  }

  // Position XYZ f32 and colour RGBA8, both direct, in vertex format 0.
  static void PositionColorFormat() {
    Gx::ClearVtxDesc();
    Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Direct);
    Gx::SetVtxDesc(Gx::Attr::Color0, Gx::AttrType::Direct);
    // Direct attributes are written inline: 12 bytes of position and 4 of colour per vertex.
    Gx::SetVtxAttrFmt(0, Gx::Attr::Position, Gx::CompCount::Three, Gx::CompType::F32, 0);
    Gx::SetVtxAttrFmt(0, Gx::Attr::Color0, Gx::CompCount::Four, Gx::CompType::Rgba8, 0);
  }

  static void Triangle() {
    // Writes three red vertices at x = 0, 1 and 2 in format 0; the last Color4u8 completes the
    // draw.
    Gx::Begin(Gx::Primitive::Triangles, 0, 3);
    for (int i = 0; i < 3; ++i) {
      Gx::Position3f32(static_cast<float>(i), 0.0f, 0.0f);
      Gx::Color4u8(255, 0, 0, 255);
    }
    Gx::End();
  }

  static void OnToken(uint16_t token) {
    // DisableInterrupts answers whether interrupts were on when the callback was entered, and that
    // answer is what gets recorded.
    const bool were_enabled = Plat::Os::DisableInterrupts();
    Plat::Os::EnableInterrupts();
    s_tokens.push_back({token, were_enabled, std::this_thread::get_id()});
  }

  struct Seen {
    uint16_t token;
    bool interrupts_were_enabled;
    std::thread::id thread;
  };
  // This is static because the callback is a plain function taking only the token, so it cannot
  // reach a fixture object.
  static inline std::vector<Seen> s_tokens;

  std::vector<uint8_t> block_;
  Gx::FifoObj* fifo_ = nullptr;
};

TEST_F(GxTest, DrawRecordsItsVerticesAndTheStateInForce) {
  Plat::Mtx::Matrix34 world;
  // Puts translation (1, 2, 3) in matrix slot 3, so that slot's row 1, column 3 holds 2, as
  // checked below.
  Plat::Mtx::Trans(world, 1.0f, 2.0f, 3.0f);
  Gx::LoadPosMtxImm(world, 3);
  Gx::SetCurrentMtx(3);
  Plat::Mtx::Matrix44 projection;
  Plat::Mtx::Perspective(projection, 60.0f, 4.0f / 3.0f, 1.0f, 100.0f);
  Gx::SetProjection(projection, Gx::ProjectionType::Perspective);
  Gx::SetViewport(0.0f, 0.0f, 640.0f, 448.0f, 0.0f, 1.0f);
  Gx::SetScissor(0, 222, 640, 226);
  Gx::SetScissorBoxOffset(0, 222);
  Gx::SetCullMode(Gx::CullMode::Front);
  Gx::SetZMode(true, Gx::Compare::Less, false);
  Gx::SetBlendMode(Gx::BlendMode::Blend, Gx::BlendFactor::SrcAlpha, Gx::BlendFactor::InvSrcAlpha,
                   Gx::LogicOp::Copy);
  Gx::SetAlphaCompare(Gx::Compare::GreaterEqual, 1, Gx::AlphaOp::And, Gx::Compare::Always, 0);
  Gx::SetColorUpdate(false);
  Gx::SetNumChans(1);
  Gx::SetChanCtrl(Gx::Channel::Color0A0, false, Gx::ColorSrc::Register, Gx::ColorSrc::Vertex, 0,
                  Gx::DiffuseFn::None, Gx::AttnFn::None);
  Gx::SetChanAmbColor(Gx::Channel::Color0A0, {1, 2, 3, 4});
  Gx::SetNumTevStages(1);
  Gx::SetTevOrder(0, Gx::kTexCoordNull, Gx::kTexMapNull, Gx::RasColor::Color0A0);
  Gx::SetTevOp(0, Gx::TevMode::PassColor);
  const uint8_t texels[64] = {};
  Gx::TexObj texture;
  Gx::InitTexObj(texture, texels, 4, 4, Gx::TexFormat::Rgba8, Gx::TexWrap::Repeat,
                 Gx::TexWrap::Clamp, false);
  Gx::LoadTexObj(texture, 2);
  Gx::LightObj light;
  Gx::InitLightColor(light, {200, 100, 50, 255});
  Gx::InitLightAttn(light, 1.0f, 0.0f, 0.0f, 0.5f, 0.25f, 0.125f);
  // Bit 7 of the mask selects light slot 7.
  Gx::LoadLightObjImm(light, 1u << 7);
  PositionColorFormat();

  Gx::Begin(Gx::Primitive::Lines, 0, 2);
  Gx::Position3f32(1.0f, 2.0f, 3.0f);
  Gx::Color4u8(10, 20, 30, 40);
  Gx::Position3f32(-4.0f, 5.0f, -6.0f);
  // Packed 0x11223344 reads back as r 0x11, g 0x22, b 0x33, a 0x44.
  Gx::Color1u32(0x11223344);
  Gx::End();

  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  const Plat::Test::GxDraw& draw = record.draws[0];
  EXPECT_EQ(draw.primitive, Gx::Primitive::Lines);
  EXPECT_EQ(draw.vtx_format, 0);
  ASSERT_EQ(draw.vertex_count, 2);
  ASSERT_EQ(draw.vertices.size(), 2u);
  EXPECT_FLOAT_EQ(draw.vertices[0].position[2], 3.0f);
  EXPECT_FLOAT_EQ(draw.vertices[1].position[0], -4.0f);
  EXPECT_EQ(draw.vertices[0].color[0], (Gx::Color{10, 20, 30, 40}));
  EXPECT_EQ(draw.vertices[1].color[0], (Gx::Color{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(draw.vertices[1].matrix_index, 3);  // without an index of its own: the current matrix

  const Gx::State& state = draw.state;
  EXPECT_EQ(state.current_matrix, 3u);
  EXPECT_FLOAT_EQ(state.pos_matrices[3][1][3], 2.0f);
  EXPECT_FLOAT_EQ(state.projection[3][2], -1.0f);
  EXPECT_FLOAT_EQ(state.viewport.height, 448.0f);
  EXPECT_EQ(state.scissor, (Gx::Rect{0, 222, 640, 226}));
  EXPECT_EQ(state.scissor_offset[1], 222);
  EXPECT_EQ(state.cull_mode, Gx::CullMode::Front);
  EXPECT_EQ(state.z_mode.function, Gx::Compare::Less);
  EXPECT_FALSE(state.z_mode.update);
  EXPECT_EQ(state.blend.destination, Gx::BlendFactor::InvSrcAlpha);
  EXPECT_EQ(state.alpha_test.compare0, Gx::Compare::GreaterEqual);
  EXPECT_EQ(state.alpha_test.reference0, 1);
  EXPECT_FALSE(state.color_update);
  EXPECT_EQ(state.num_chans, 1);
  EXPECT_EQ(state.channels[2].material_source, Gx::ColorSrc::Vertex);  // alpha 0 too
  EXPECT_EQ(state.ambient[0], (Gx::Color{1, 2, 3, 4}));
  EXPECT_EQ(state.tev[0].color_in[3], Gx::TevColorArg::RasC);
  EXPECT_EQ(state.tev[0].map, Gx::kTexMapNull);
  EXPECT_TRUE(state.texture_loaded[2]);
  EXPECT_EQ(state.textures[2].image, texels);
  EXPECT_EQ(state.textures[2].wrap_s, Gx::TexWrap::Repeat);
  EXPECT_EQ(state.lights[7].color, (Gx::Color{200, 100, 50, 255}));
  EXPECT_FLOAT_EQ(state.lights[7].distance_attn[2], 0.125f);
}

TEST_F(GxTest, IndexedAndFixedPointAttributesAreReadAsTheFormatSays) {
  // Colours in an array of big-endian RGB565 entries, 4 bytes apart.
  const uint8_t colors[8] = {0xF8, 0x00, 0, 0, 0x07, 0xE0, 0, 0};
  Gx::ClearVtxDesc();
  Gx::SetVtxDesc(Gx::Attr::PnMtxIdx, Gx::AttrType::Direct);
  Gx::SetVtxDesc(Gx::Attr::Position, Gx::AttrType::Direct);
  Gx::SetVtxDesc(Gx::Attr::Color0, Gx::AttrType::Index8);
  Gx::SetVtxDesc(Gx::Attr::Tex0, Gx::AttrType::Direct);
  // Fixed point with 4 fraction bits: for vertex 1, -32 * 2 = -64 becomes -4 and 8 becomes 0.5.
  // With two components, z reads as 0.
  Gx::SetVtxAttrFmt(1, Gx::Attr::Position, Gx::CompCount::Two, Gx::CompType::S16, 4);
  Gx::SetVtxAttrFmt(1, Gx::Attr::Color0, Gx::CompCount::Three, Gx::CompType::Rgb565, 0);
  // Eight fraction bits: 128 / 256 = 0.5 and 512 / 256 = 2.0.
  Gx::SetVtxAttrFmt(1, Gx::Attr::Tex0, Gx::CompCount::Two, Gx::CompType::U16, 8);
  // With stride 4, index 0 reads bytes 0-1 (0xF800, full red) and index 1 reads bytes 4-5 (0x07E0,
  // full green).
  Gx::SetArray(Gx::Attr::Color0, colors, 4, sizeof colors);

  Gx::Begin(Gx::Primitive::Points, 1, 3);
  // Vertex 0 takes entry 1 (green), and vertices 1 and 2 take entry 0 (red).
  const uint8_t indexes[3] = {1, 0, 0};
  for (uint8_t i = 0; i < 3; ++i) {
    Gx::MatrixIndex1x8(i);
    Gx::Position2s16(static_cast<int16_t>(-32 * (i + 1)), 8);
    Gx::Color1x8(indexes[i]);
    Gx::TexCoord2u16(128, 512);
  }
  Gx::End();

  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  const std::vector<Gx::Vertex>& v = record.draws[0].vertices;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].matrix_index, 2);
  EXPECT_FLOAT_EQ(v[1].position[0], -4.0f);
  EXPECT_FLOAT_EQ(v[1].position[1], 0.5f);
  EXPECT_FLOAT_EQ(v[1].position[2], 0.0f);
  EXPECT_EQ(v[0].color[0], (Gx::Color{0, 255, 0, 255}));
  EXPECT_EQ(v[1].color[0], (Gx::Color{255, 0, 0, 255}));
  EXPECT_EQ(v[2].color[0], (Gx::Color{255, 0, 0, 255}));
  EXPECT_FLOAT_EQ(v[0].tex_coord[0][0], 0.5f);
  EXPECT_FLOAT_EQ(v[0].tex_coord[0][1], 2.0f);
}

TEST_F(GxTest, WritePointerAdvancesPerCallAndWrapsWhileTheGpFollows) {
  Start(100);
  for (int i = 0; i < 16; ++i) Gx::SetCullMode(Gx::CullMode::None);  // 6 bytes each
  EXPECT_EQ(Offset(WritePointer()), 96u);
  Plat::Mtx::Matrix34 m;
  Plat::Mtx::Trans(m, 7.0f, 8.0f, 9.0f);
  Gx::LoadPosMtxImm(m, 0);  // 54 bytes, across the end of the block
  // 16 × 6 = 96, then 96 + 54 = 150 wraps past the 100-byte end to 50.
  EXPECT_EQ(Offset(WritePointer()), 50u);
  PositionColorFormat();
  Triangle();

  void* read;
  void* write;
  // No breakpoint is set, so the GP has followed the writer all the way: nothing is pending, and
  // the draw sees the wrapped matrix whole.
  Gx::GetFifoPtrs(fifo_, &read, &write);
  EXPECT_EQ(read, write);
  EXPECT_EQ(Plat::Test::GetGxPendingBytes(), 0u);
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  EXPECT_FLOAT_EQ(record.draws[0].state.pos_matrices[0][2][3], 9.0f);
  EXPECT_EQ(record.draws[0].state.cull_mode, Gx::CullMode::None);
}

TEST_F(GxTest, GpRunsOnlyToTheBreakpointOnTheThreadThatMovesIt) {
  Gx::SetDrawSyncCallback(OnToken);
  // The breakpoint sits at the current write position, so nothing written from here on runs until
  // it moves.
  Gx::EnableBreakPt(WritePointer());
  Gx::SetDrawSync(0xFEED);
  Gx::SetCullMode(Gx::CullMode::None);
  void* drawing_end = WritePointer();
  Gx::SetDrawSync(0xBEEF);
  Gx::Flush();

  EXPECT_TRUE(s_tokens.empty());
  EXPECT_EQ(Gx::GetCullMode(), Gx::CullMode::None);  // the program's state, not yet executed
  EXPECT_EQ(Plat::Test::GetGxState().cull_mode, Gx::CullMode::None);
  // Everything written since the FIFO started is still pending, so the pending count equals the
  // write offset.
  EXPECT_EQ(Plat::Test::GetGxPendingBytes(), Offset(WritePointer()));

  // Moving the breakpoint runs the GP up to drawing_end on the releaser thread. That covers the
  // 0xFEED token but not 0xBEEF, and the callback sees interrupts disabled.
  std::thread releaser([&] { Gx::EnableBreakPt(drawing_end); });
  const std::thread::id releaser_id = releaser.get_id();
  releaser.join();
  ASSERT_EQ(s_tokens.size(), 1u);
  EXPECT_EQ(s_tokens[0].token, 0xFEED);
  EXPECT_FALSE(s_tokens[0].interrupts_were_enabled);
  EXPECT_EQ(s_tokens[0].thread, releaser_id);

  // With no breakpoint, the GP runs to the write pointer on this thread and delivers 0xBEEF.
  Gx::DisableBreakPt();
  ASSERT_EQ(s_tokens.size(), 2u);
  EXPECT_EQ(s_tokens[1].token, 0xBEEF);
  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  EXPECT_EQ(record.Tokens(), (std::vector<uint16_t>{0xFEED, 0xBEEF}));
  EXPECT_EQ(record.Count(GxEventType::Flush), 1u);
}

TEST_F(GxTest, ResettingThePointersDropsWhatWasNotExecuted) {
  Gx::EnableBreakPt(WritePointer());
  Gx::SetCullMode(Gx::CullMode::None);
  PositionColorFormat();
  Triangle();
  void* base = Gx::GetFifoBase(fifo_);
  // Setting both pointers to the base drops the written commands. The breakpoint moves there too,
  // so the GP has nothing to run.
  Gx::InitFifoPtrs(fifo_, base, base);
  Gx::EnableBreakPt(base);
  EXPECT_EQ(Plat::Test::GetGxPendingBytes(), 0u);
  EXPECT_EQ(Gx::GetCullMode(), Gx::CullMode::Back);  // the GP never got None
  Gx::DisableBreakPt();
  // DisableBreakPt runs nothing, because no command remains past the reset pointers.
  EXPECT_TRUE(Plat::Test::TakeGxRecord().events.empty());
  Gx::Begin(Gx::Primitive::Points, 0, 1);  // the dropped descriptor is gone: no vertex data
  EXPECT_EQ(Plat::Test::TakeGxRecord().draws.size(), 1u);
}

TEST_F(GxTest, DrawRunsOnlyOnceItsLastVertexIsWritten) {
  PositionColorFormat();
  // Two vertices of 16 bytes each; the draw is held until the final colour arrives.
  Gx::Begin(Gx::Primitive::Triangles, 0, 2);
  Gx::Position3f32(0.0f, 0.0f, 0.0f);
  Gx::Color4u8(1, 2, 3, 4);
  Gx::Position3f32(1.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Plat::Test::TakeGxRecord().draws.empty());
  Gx::Color4u8(1, 2, 3, 4);
  EXPECT_EQ(Plat::Test::TakeGxRecord().draws.size(), 1u);
}

TEST_F(GxTest, WritingOverCommandsNotYetExecutedIsAProgramError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A breakpoint at the start holds every command. Ten 6-byte writes fill 60 of the 64 bytes, and
  // the eleventh would overwrite unexecuted ones, so it must abort.
  EXPECT_DEATH(
      {
        Start(64);
        Gx::EnableBreakPt(WritePointer());
        for (int i = 0; i < 11; ++i) Gx::SetCullMode(Gx::CullMode::None);
      },
      "FIFO is full");
}

TEST_F(GxTest, MetricCountsTheClocksCharged) {
  PositionColorFormat();
  // Traced with the expected value below: the triangle charges 10 + 2 × 3 = 16 and the display
  // copy 10 + 100 = 110. That gives 126 clocks over 2 commands.
  Plat::Test::SetGpCosts({10, 2, 100});
  Gx::SetGPMetric(Gx::Perf0::GpClocks, Gx::Perf1::Commands);
  // Clearing after PositionColorFormat and SetGPMetric keeps their commands out of the counts.
  Gx::ClearGPMetric();
  Triangle();
  std::vector<uint8_t> xfb(kXfbBytes);
  Gx::CopyDisp(xfb.data(), true);
  uint32_t clocks = 0;
  uint32_t commands = 0;
  Gx::ReadGPMetric(&clocks, &commands);
  EXPECT_EQ(clocks, (10u + 2u * 3u) + (10u + 100u));
  EXPECT_EQ(commands, 2u);

  // With both counters set to None, the next triangle adds nothing.
  Gx::SetGPMetric(Gx::Perf0::None, Gx::Perf1::None);
  Gx::ClearGPMetric();
  Triangle();
  Gx::ReadGPMetric(&clocks, &commands);
  EXPECT_EQ(clocks, 0u);
  EXPECT_EQ(commands, 0u);
}

TEST_F(GxTest, CopiesRecordTheirSettings) {
  std::vector<uint8_t> block(4 + kXfbBytes);
  uint8_t* xfb = block.data();
  uint8_t scratch[32];
  Gx::SetPixelFmt(Gx::PixelFormat::Rgb565Z16, Gx::ZFormat::Linear);
  Gx::SetCopyClear({10, 20, 30, 0}, 0xFFFFFF);
  Gx::SetCopyClamp(Gx::CopyClamp::Bottom);
  Gx::SetDispCopySrc(0, 2, 640, 224);
  Gx::SetDispCopyDst(640, 448);
  Gx::CopyDisp(xfb + 4, true);
  Gx::SetTexCopySrc(0, 0, 640, 448);
  Gx::SetTexCopyDst(1, 1, Gx::TexFormat::Z8, false);
  Gx::CopyTex(scratch, true);

  const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.copies.size(), 2u);
  // Copies are logged both as copy entries and as events, in the order issued.
  ASSERT_EQ(record.events.size(), 2u);
  EXPECT_EQ(record.events[0].type, GxEventType::DisplayCopy);
  EXPECT_EQ(record.events[1].type, GxEventType::TextureCopy);
  const Plat::Test::GxCopy& display = record.copies[0];
  EXPECT_EQ(display.destination, xfb + 4);
  EXPECT_TRUE(display.clear);
  EXPECT_EQ(display.Source(), (Gx::Rect{0, 2, 640, 224}));
  EXPECT_EQ(display.settings.display_height, 448);
  EXPECT_EQ(display.settings.clamp, Gx::CopyClamp::Bottom);
  EXPECT_EQ(display.settings.clear_color, (Gx::Color{10, 20, 30, 0}));
  EXPECT_EQ(display.pixel_format, Gx::PixelFormat::Rgb565Z16);
  const Plat::Test::GxCopy& texture = record.copies[1];
  EXPECT_FALSE(texture.display);
  EXPECT_EQ(texture.destination, scratch);
  EXPECT_EQ(texture.Source(), (Gx::Rect{0, 0, 640, 448}));
  EXPECT_EQ(texture.settings.texture_format, Gx::TexFormat::Z8);
}

TEST_F(GxTest, RecordStopsAtItsLimitsAndCountsWhatItDrops) {
  Gx::ClearVtxDesc();  // vertices without attributes take no FIFO space
  for (int i = 0; i < 5; ++i) Gx::Begin(Gx::Primitive::Points, 0, 65'535);
  // The token is still recorded after the record has dropped a draw.
  Gx::SetDrawSync(1);
  Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  EXPECT_EQ(record.draws.size(), 4u);  // 4 x 65,535 vertices fit, a fifth does not
  EXPECT_EQ(record.dropped, 1u);
  EXPECT_EQ(record.Tokens(), (std::vector<uint16_t>{1}));
  // Taking the record empties it, so the limit and the dropped count start over.
  Gx::Begin(Gx::Primitive::Points, 0, 65'535);
  record = Plat::Test::TakeGxRecord();
  EXPECT_EQ(record.draws.size(), 1u);
  EXPECT_EQ(record.dropped, 0u);
}

TEST(GxVideoSizes, OverscanAndScaleGiveTheFrameSizes) {
  struct Case {
    uint16_t efb, xfb, efb_after, xfb_after;
  };
  // The expected heights equal xfb - 32 for the XFB, and efb × (xfb - 32) / xfb rounded up for the
  // EFB. For example, 480 × 542 / 574 = 453.2 → 454, and for equal heights 480 → 448.
  for (const Case& c : {Case{480, 480, 448, 448}, Case{480, 574, 454, 542},
                        Case{242, 480, 226, 448}, Case{244, 574, 231, 542}}) {
    Gx::RenderModeObj mode;
    mode.efb_height = c.efb;
    mode.xfb_height = c.xfb;
    mode.vi_height = c.xfb;
    mode.vi_x_origin = 25;
    mode.vi_width = 670;
    Gx::RenderModeObj adjusted;
    Gx::AdjustForOverscan(mode, adjusted, 0, 16);
    EXPECT_EQ(adjusted.efb_height, c.efb_after) << c.efb << "/" << c.xfb;
    EXPECT_EQ(adjusted.xfb_height, c.xfb_after) << c.efb << "/" << c.xfb;
    EXPECT_EQ(adjusted.fb_width, 640);
    EXPECT_EQ(adjusted.vi_x_origin, 25);
    EXPECT_EQ(adjusted.vi_y_origin, 16);
    EXPECT_EQ(adjusted.vi_height, c.xfb_after);
  }
  EXPECT_FLOAT_EQ(Gx::GetYScaleFactor(448, 448), 1.0f);
  // The scale factor for 454 → 542 turns 454 EFB lines back into 542 XFB lines.
  EXPECT_EQ(Gx::GetNumXfbLines(454, Gx::GetYScaleFactor(454, 542)), 542);
}

TEST_F(GxTest, DispCopyYScaleAnswersTheLinesOfTheCurrentSource) {
  Gx::SetDispCopySrc(0, 0, 640, 454);
  // The answer uses the source height set just above, 454, and gives the same 542 lines.
  EXPECT_EQ(Gx::SetDispCopyYScale(Gx::GetYScaleFactor(454, 542)), 542u);
}

TEST_F(GxTest, DisplayListRunsWhereItIsCalledWithoutItsAddressCommands) {
  uint8_t list[256];
  uint8_t xfb[16];  // never written: a list's copy does not run
  void* before = WritePointer();
  // Commands now go into list instead of the FIFO, so the write pointer stays put and the GP runs
  // nothing.
  Gx::BeginDisplayList(list, sizeof list);
  PositionColorFormat();
  Gx::SetCullMode(Gx::CullMode::All);
  Gx::CopyDisp(xfb, false);
  Triangle();
  // This is the number of bytes written into list; an overflowing list answers 0, as the end of
  // this test shows.
  const uint32_t size = Gx::EndDisplayList();
  ASSERT_GT(size, 0u);
  EXPECT_EQ(WritePointer(), before);
  EXPECT_TRUE(Plat::Test::TakeGxRecord().events.empty());
  EXPECT_EQ(Gx::GetCullMode(), Gx::CullMode::Back);  // only where it is called

  // Calling the list executes its commands here: the draw is recorded with cull mode All, and the
  // program's cull mode changes too.
  Gx::CallDisplayList(list, size);
  Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
  ASSERT_EQ(record.draws.size(), 1u);
  EXPECT_TRUE(record.copies.empty());
  EXPECT_EQ(record.draws[0].state.cull_mode, Gx::CullMode::All);
  EXPECT_EQ(record.draws[0].vertices[2].position[0], 2.0f);
  EXPECT_EQ(Gx::GetCullMode(), Gx::CullMode::All);

  // A byte that opens no command ends the list.
  uint8_t garbage[4] = {0, 1, 2, 3};
  Gx::CallDisplayList(garbage, sizeof garbage);
  // So does zero padding, even a single byte of it.
  list[size] = 0;
  Gx::CallDisplayList(list, size + 1);
  // One draw: the garbage call ran nothing, and the padded call ran the list once more.
  EXPECT_EQ(Plat::Test::TakeGxRecord().draws.size(), 1u);
  // A token after the list calls shows that the FIFO still takes and executes commands.
  Gx::SetDrawSync(0x1234);
  EXPECT_EQ(Plat::Test::TakeGxRecord().Tokens(), (std::vector<uint16_t>{0x1234}));

  uint8_t tiny[8];
  Gx::BeginDisplayList(tiny, sizeof tiny);
  PositionColorFormat();
  // PositionColorFormat's commands do not fit in 8 bytes, and that overflow makes EndDisplayList
  // answer 0.
  EXPECT_EQ(Gx::EndDisplayList(), 0u);
}

// The engine's hand-over: the main thread writes a list behind the breakpoint, a swap thread
// releases it, the end token posts a semaphore from the GP, and a retrace shows the copy.
class GxHandOver : public GxTest {
 protected:
  // s_self lets the captureless callbacks below reach this fixture. Both semaphores start at 0, so
  // each wait blocks until it is signalled.
  void SetUp() override {
    GxTest::SetUp();
    Plat::Test::SetTime(0);
    Plat::Vi::Init();
    s_self = this;
    Plat::Os::InitSemaphore(list_ready_, 0);
    Plat::Os::InitSemaphore(drawn_, 0);
    // This runs on whichever thread moves the breakpoint. The frame's 0xBEEF token wakes the main
    // thread.
    Gx::SetDrawSyncCallback([](uint16_t token) {
      s_self->token_threads_.push_back(std::this_thread::get_id());
      if (token == 0xBEEF) Plat::Os::SignalSemaphore(s_self->drawn_);
    });
    Plat::Vi::SetPreRetraceCallback([](uint32_t) {
      if (s_self->copied_ != nullptr) {
        // std::exchange clears copied_, so each buffer is handed to the video side on one retrace
        // only.
        Plat::Vi::SetNextFrameBuffer(std::exchange(s_self->copied_, nullptr));
        Plat::Vi::Flush();
      }
    });
    ASSERT_TRUE(Plat::Os::CreateThread(swap_thread_, Swap, this, nullptr, 0, 0));
    Plat::Os::ResumeThread(swap_thread_);
  }
  void TearDown() override {
    // The swap thread loops forever, so it is cancelled and joined before the video and GX state
    // are reset.
    Plat::Os::CancelThread(swap_thread_);
    Plat::Os::JoinThread(swap_thread_);
    Plat::Test::ResetVideo();
    GxTest::TearDown();
  }

  static void Swap(void* self) {
    auto* test = static_cast<GxHandOver*>(self);
    test->swap_id_ = std::this_thread::get_id();
    // Each signal of list_ready_ releases one frame: the GP runs up to list_end_ on this thread.
    for (;;) {
      Plat::Os::WaitSemaphore(test->list_ready_);
      Gx::EnableBreakPt(test->list_end_);
    }
  }

  static inline GxHandOver* s_self = nullptr;
  Plat::Os::Semaphore list_ready_;
  Plat::Os::Semaphore drawn_;
  Plat::Os::Thread swap_thread_;
  std::thread::id swap_id_;
  // The main thread sets this before signalling list_ready_, so the swap thread reads the current
  // frame's end.
  void* list_end_ = nullptr;
  void* copied_ = nullptr;
  std::vector<std::thread::id> token_threads_;
};

TEST_F(GxHandOver, SwapThreadReleasesEachListAndARetraceShowsItsCopy) {
  std::vector<uint8_t> xfb[2] = {std::vector<uint8_t>(kXfbBytes), std::vector<uint8_t>(kXfbBytes)};
  PositionColorFormat();
  // The breakpoint starts at the write pointer, holding each frame's commands until the swap
  // thread moves it.
  Gx::EnableBreakPt(WritePointer());
  for (int frame = 0; frame < 3; ++frame) {
    Gx::SetDrawSync(0xFEED);
    Triangle();
    Gx::SetDrawSync(0xBEEF);
    // frame & 1 alternates the two buffers: 0, 1, 0.
    Gx::CopyDisp(xfb[frame & 1].data(), true);
    list_end_ = WritePointer();
    EXPECT_TRUE(Plat::Test::TakeGxRecord().events.empty());  // held at the breakpoint
    // Hands the frame to the swap thread, then waits for its 0xBEEF token before queuing the
    // buffer for display.
    Plat::Os::SignalSemaphore(list_ready_);
    Plat::Os::WaitSemaphore(drawn_);
    copied_ = xfb[frame & 1].data();
    // The pre-retrace callback passes copied_ to the video side, so the retrace record shows this
    // frame's buffer.
    Plat::Vi::WaitForRetrace();

    const Plat::Test::GxRecord record = Plat::Test::TakeGxRecord();
    EXPECT_EQ(record.Tokens(), (std::vector<uint16_t>{0xFEED, 0xBEEF}));
    EXPECT_EQ(record.draws.size(), 1u);
    ASSERT_EQ(record.copies.size(), 1u);
    EXPECT_EQ(record.copies[0].destination, xfb[frame & 1].data());
    const std::vector<Plat::Test::RetraceRecord> shown = Plat::Test::TakeRetraces();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().frame_buffer, xfb[frame & 1].data());
  }
  // Two tokens per frame over three frames, all delivered on the swap thread.
  ASSERT_EQ(token_threads_.size(), 6u);
  for (const std::thread::id& id : token_threads_) EXPECT_EQ(id, swap_id_);
}

}  // namespace
