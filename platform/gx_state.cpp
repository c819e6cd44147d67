/*
 * Keeps the GP State that commands and display lists change, and decodes vertices under that
 * state. ApplyCommand sends each opcode to a group handler, which reads the payload's fields in a
 * fixed order and stores them. Out-of-range slots, indices and stages are dropped only after their
 * fields are read, so the cursor still consumes the whole payload. CommandLength sizes a command
 * from its header; for a draw the size is count times VertexSize, so it depends on the descriptor
 * and formats already applied, and commands must therefore be applied in order. ReadVertex decodes
 * one vertex's direct or array-indexed attributes in attribute order.
 */
#include "platform/gx_state.h"

#include <algorithm>

#include "platform/os.h"

namespace Plat::Gx {

namespace {

using Fifo::Cursor;
using Fifo::Op;

template <typename E>
E as(uint32_t value) {
  // Only the low byte is kept, so 0x105 becomes enumerator value 5.
  return static_cast<E>(static_cast<uint8_t>(value));
}

Color color_from(uint32_t rgba) {
  // Red sits in the top byte: 0xFF000080 gives r = 255 and a = 128.
  return {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
          static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
}

void read_floats(Cursor& in, float* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = in.F32();
}

// Twelve consecutive floats fill the 3×4 matrix row by row.
void read_matrix34(Cursor& in, Mtx::Matrix34 m) { read_floats(in, &m[0][0], 12); }

bool valid_slot(uint32_t slot) { return slot < kMatrixSlots; }

// Colour channel pairs: which control records and which colour parts a channel names.
void set_channel_color(Color (&colors)[2], Channel channel, Color color) {
  // Colour-only channels replace rgb but keep the stored alpha; alpha-only channels change just
  // alpha; the combined channels replace all four.
  switch (channel) {
    case Channel::Color0: colors[0] = {color.r, color.g, color.b, colors[0].a}; break;
    case Channel::Color1: colors[1] = {color.r, color.g, color.b, colors[1].a}; break;
    case Channel::Alpha0: colors[0].a = color.a; break;
    case Channel::Alpha1: colors[1].a = color.a; break;
    case Channel::Color0A0: colors[0] = color; break;
    case Channel::Color1A1: colors[1] = color; break;
  }
}

void set_channel_ctrl(State& state, Channel channel, const ChanCtrl& ctrl) {
  // Slots 0 and 1 hold the colour controls and slots 2 and 3 the alpha controls, so a combined
  // channel writes one of each.
  switch (channel) {
    case Channel::Color0: state.channels[0] = ctrl; break;
    case Channel::Color1: state.channels[1] = ctrl; break;
    case Channel::Alpha0: state.channels[2] = ctrl; break;
    case Channel::Alpha1: state.channels[3] = ctrl; break;
    case Channel::Color0A0: state.channels[0] = state.channels[2] = ctrl; break;
    case Channel::Color1A1: state.channels[1] = state.channels[3] = ctrl; break;
  }
}

TevCombine read_combine(Cursor& in) {
  TevCombine combine;
  combine.op = as<TevOp>(in.U32());
  combine.bias = as<TevBias>(in.U32());
  combine.scale = as<TevScale>(in.U32());
  combine.clamp = in.U32() != 0;
  combine.out = as<TevReg>(in.U32());
  return combine;
}

// The fields are read in the payload's order; the texture map index follows them and is read by
// the caller.
TexObj read_texture(Cursor& in) {
  TexObj texture;
  texture.image = in.Address();
  texture.width = static_cast<uint16_t>(in.U32());
  texture.height = static_cast<uint16_t>(in.U32());
  texture.format = as<TexFormat>(in.U32());
  texture.wrap_s = as<TexWrap>(in.U32());
  texture.wrap_t = as<TexWrap>(in.U32());
  texture.mipmap = in.U32() != 0;
  texture.min_filter = as<TexFilter>(in.U32());
  texture.mag_filter = as<TexFilter>(in.U32());
  texture.min_lod = in.F32();
  texture.max_lod = in.F32();
  texture.lod_bias = in.F32();
  texture.tlut = in.U32();
  texture.tlut_format = as<TlutFormat>(in.U32());
  return texture;
}

void apply_vertex_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::ClearVtxDesc:
      for (AttrType& type : state.vtx_desc) type = AttrType::None;
      break;
    case Op::SetVtxDesc: {
      const uint32_t attr = in.U32();
      const AttrType type = as<AttrType>(in.U32());
      if (attr < kAttrCount) state.vtx_desc[attr] = type;
      break;
    }
    case Op::SetVtxAttrFmt: {
      const uint32_t format = in.U32();
      const uint32_t attr = in.U32();
      VtxAttrFmt fmt;
      fmt.count = as<CompCount>(in.U32());
      fmt.type = as<CompType>(in.U32());
      // Masking to 0..31 keeps the shift by fraction_bits in read_component within a 32-bit word.
      fmt.fraction_bits = static_cast<uint8_t>(in.U32() & 31);
      // The format and attribute are checked only after every field is read, so an ignored command
      // still consumes its payload.
      if (format < kMaxVtxFormats && attr < kAttrCount) state.vtx_formats[format][attr] = fmt;
      break;
    }
    case Op::SetArray: {
      const uint32_t attr = in.U32();
      VtxArray array;
      array.base = in.Address();
      array.stride = static_cast<uint8_t>(in.U32());
      array.size = in.U32();
      if (attr < kAttrCount) state.arrays[attr] = array;
      break;
    }
    default:
      break;
  }
}

void apply_transform_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::LoadPosMtx:
    case Op::LoadNrmMtx: {
      // The matrix is read before the slot is checked, for the same reason.
      const uint32_t slot = in.U32();
      Mtx::Matrix34 m;
      read_matrix34(in, m);
      if (valid_slot(slot)) {
        Mtx::Copy(m, op == Op::LoadPosMtx ? state.pos_matrices[slot] : state.nrm_matrices[slot]);
      }
      break;
    }
    case Op::LoadPostTexMtx: {
      const uint32_t slot = in.U32();
      Mtx::Matrix34 m;
      read_matrix34(in, m);
      if (valid_slot(slot)) Mtx::Copy(m, state.post_matrices[slot]);
      break;
    }
    case Op::LoadTexMtx: {
      const uint32_t slot = in.U32();
      const TexMtxType type = as<TexMtxType>(in.U32());
      Mtx::Matrix34 m;
      read_matrix34(in, m);
      if (valid_slot(slot)) {
        Mtx::Copy(m, state.tex_matrices[slot]);
        state.tex_matrix_types[slot] = type;
      }
      break;
    }
    case Op::SetCurrentMtx: {
      const uint32_t slot = in.U32();
      if (valid_slot(slot)) state.current_matrix = slot;
      break;
    }
    case Op::SetProjection:
      // The sixteen floats fill the 4×4 projection row by row.
      state.projection_type = as<ProjectionType>(in.U32());
      read_floats(in, &state.projection[0][0], 16);
      break;
    case Op::SetViewport:
      state.viewport.x = in.F32();
      state.viewport.y = in.F32();
      state.viewport.width = in.F32();
      state.viewport.height = in.F32();
      state.viewport.near = in.F32();
      state.viewport.far = in.F32();
      break;
    case Op::SetScissor:
      state.scissor.x = in.U32();
      state.scissor.y = in.U32();
      state.scissor.width = in.U32();
      state.scissor.height = in.U32();
      break;
    case Op::SetScissorOffset:
      // The U32 bit pattern becomes signed, so 0xFFFFFFFF stores -1.
      state.scissor_offset[0] = static_cast<int32_t>(in.U32());
      state.scissor_offset[1] = static_cast<int32_t>(in.U32());
      break;
    default:
      break;
  }
}

void apply_raster_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::SetCullMode: state.cull_mode = as<CullMode>(in.U32()); break;
    case Op::SetZMode:
      state.z_mode.compare = in.U32() != 0;
      state.z_mode.function = as<Compare>(in.U32());
      state.z_mode.update = in.U32() != 0;
      break;
    case Op::SetZCompLoc: state.z_before_texture = in.U32() != 0; break;
    case Op::SetBlendMode:
      state.blend.mode = as<BlendMode>(in.U32());
      state.blend.source = as<BlendFactor>(in.U32());
      state.blend.destination = as<BlendFactor>(in.U32());
      state.blend.op = as<LogicOp>(in.U32());
      break;
    case Op::SetAlphaCompare:
      state.alpha_test.compare0 = as<Compare>(in.U32());
      state.alpha_test.reference0 = static_cast<uint8_t>(in.U32());
      state.alpha_test.op = as<AlphaOp>(in.U32());
      state.alpha_test.compare1 = as<Compare>(in.U32());
      state.alpha_test.reference1 = static_cast<uint8_t>(in.U32());
      break;
    case Op::SetColorUpdate: state.color_update = in.U32() != 0; break;
    case Op::SetAlphaUpdate: state.alpha_update = in.U32() != 0; break;
    case Op::SetDither: state.dither = in.U32() != 0; break;
    case Op::SetPixelFmt:
      state.pixel_format = as<PixelFormat>(in.U32());
      state.z_format = as<ZFormat>(in.U32());
      break;
    case Op::SetFog:
      // SetFog also replaces the fog colour; SetFogColor changes only the colour.
      state.fog.type = as<FogType>(in.U32());
      state.fog.start = in.F32();
      state.fog.end = in.F32();
      state.fog.near = in.F32();
      state.fog.far = in.F32();
      state.fog.color = color_from(in.U32());
      break;
    case Op::SetFogColor:
      state.fog.color = color_from(in.U32());
      break;
    default:
      break;
  }
}

void apply_lighting_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::SetNumChans: state.num_chans = static_cast<uint8_t>(in.U32()); break;
    case Op::SetChanCtrl: {
      const Channel channel = as<Channel>(in.U32());
      ChanCtrl ctrl;
      ctrl.lighting = in.U32() != 0;
      ctrl.ambient_source = as<ColorSrc>(in.U32());
      ctrl.material_source = as<ColorSrc>(in.U32());
      ctrl.light_mask = in.U32();
      ctrl.diffuse = as<DiffuseFn>(in.U32());
      ctrl.attenuation = as<AttnFn>(in.U32());
      set_channel_ctrl(state, channel, ctrl);
      break;
    }
    case Op::SetChanAmbColor:
    case Op::SetChanMatColor: {
      const Channel channel = as<Channel>(in.U32());
      const Color color = color_from(in.U32());
      set_channel_color(op == Op::SetChanAmbColor ? state.ambient : state.material, channel,
                        color);
      break;
    }
    case Op::LoadLight: {
      const uint32_t mask = in.U32();
      LightObj light;
      light.color = color_from(in.U32());
      read_floats(in, light.position, 3);
      read_floats(in, light.direction, 3);
      read_floats(in, light.angle_attn, 3);
      read_floats(in, light.distance_attn, 3);
      // Each set mask bit below kMaxLights receives the same light: mask 0b101 writes slots 0 and
      // 2, and higher bits are ignored.
      for (uint32_t i = 0; i < kMaxLights; ++i) {
        if ((mask & (1u << i)) != 0) state.lights[i] = light;
      }
      break;
    }
    default:
      break;
  }
}

void apply_tev_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::SetNumTexGens: state.num_tex_gens = static_cast<uint8_t>(in.U32()); break;
    case Op::SetTexCoordGen: {
      const uint32_t coord = in.U32();
      TexCoordGen gen;
      gen.type = as<TexGenType>(in.U32());
      gen.source = as<TexGenSrc>(in.U32());
      gen.matrix = in.U32();
      gen.normalize = in.U32() != 0;
      gen.post_matrix = in.U32();
      if (coord < kMaxTexCoords) state.tex_gens[coord] = gen;
      break;
    }
    case Op::SetNumTevStages: state.num_tev_stages = static_cast<uint8_t>(in.U32()); break;
    case Op::SetTevColor:
    case Op::SetTevKColor: {
      const uint32_t index = in.U32();
      const Color color = color_from(in.U32());
      // The colour is already read, so an index of 4 or more consumes the payload and changes
      // nothing.
      if (index >= 4) break;
      if (op == Op::SetTevKColor) {
        state.konst[index] = color;
      } else {
        // Eight-bit values go unchanged into the signed register colour.
        state.tev_colors[index] = {color.r, color.g, color.b, color.a};
      }
      break;
    }
    case Op::SetTevColorS10: {
      const uint32_t index = in.U32();
      ColorS10 color;
      for (int16_t* part : {&color.r, &color.g, &color.b, &color.a}) {
        *part = static_cast<int16_t>(std::clamp(static_cast<int32_t>(in.U32()), -1024, 1023));
      }
      if (index < 4) state.tev_colors[index] = color;
      break;
    }
    case Op::SetTevSwapModeTable: {
      const uint32_t table = in.U32();
      TevColorChan channels[4];
      // All four selectors are read before the table is checked.
      for (TevColorChan& channel : channels) channel = as<TevColorChan>(in.U32());
      if (table < kTevSwapTables) std::copy(channels, channels + 4, state.swap_tables[table]);
      break;
    }
    default: {
      // Every remaining TEV op starts with a stage index. An out-of-range stage writes into a
      // local scratch stage, so its fields are still consumed and then discarded.
      const uint32_t stage_index = in.U32();
      TevStage scratch;
      TevStage& stage = stage_index < kMaxTevStages ? state.tev[stage_index] : scratch;
      switch (op) {
        case Op::SetTevOrder:
          stage.coord = static_cast<uint8_t>(in.U32());
          stage.map = static_cast<uint8_t>(in.U32());
          stage.color = as<RasColor>(in.U32());
          break;
        case Op::SetTevColorIn:
          for (TevColorArg& arg : stage.color_in) arg = as<TevColorArg>(in.U32());
          break;
        case Op::SetTevAlphaIn:
          for (TevAlphaArg& arg : stage.alpha_in) arg = as<TevAlphaArg>(in.U32());
          break;
        case Op::SetTevColorOp: stage.color_op = read_combine(in); break;
        case Op::SetTevAlphaOp: stage.alpha_op = read_combine(in); break;
        case Op::SetTevKColorSel: stage.kcolor_select = static_cast<uint8_t>(in.U32()); break;
        case Op::SetTevKAlphaSel: stage.kalpha_select = static_cast<uint8_t>(in.U32()); break;
        case Op::SetTevSwapMode:
          stage.ras_swap = as<TevSwapSel>(in.U32());
          stage.tex_swap = as<TevSwapSel>(in.U32());
          break;
        default: break;
      }
      break;
    }
  }
}

void apply_texture_command(State& state, Op op, Cursor& in) {
  switch (op) {
    case Op::LoadTexObj: {
      const TexObj texture = read_texture(in);
      const uint32_t map = in.U32();
      if (map < kMaxTexMaps) {
        state.textures[map] = texture;
        // The loaded flag is what TextureSampler::Bind checks before it reads the map.
        state.texture_loaded[map] = true;
      }
      break;
    }
    case Op::LoadTlut: {
      TlutObj tlut;
      tlut.lut = in.Address();
      tlut.format = as<TlutFormat>(in.U32());
      tlut.entries = static_cast<uint16_t>(in.U32());
      const uint32_t slot = in.U32();
      // The slot comes last in this payload, after the palette's own fields.
      if (slot < kMaxTluts) state.tluts[slot] = tlut;
      break;
    }
    default:
      break;
  }
}

void apply_copy_command(State& state, Op op, Cursor& in) {
  CopyState& copy = state.copy;
  switch (op) {
    case Op::SetCopyClear:
      copy.clear_color = color_from(in.U32());
      // Only 24 bits of depth are kept.
      copy.clear_z = in.U32() & 0xFFFFFF;
      break;
    case Op::SetCopyClamp: copy.clamp = as<CopyClamp>(in.U32()); break;
    case Op::SetCopyFilter:
      copy.aa = in.U32() != 0;
      for (auto& pair : copy.sample_pattern) {
        const uint32_t word = in.U32();
        // Each word packs two sample values: bits 8 to 15 first, then the low byte.
        pair[0] = static_cast<uint8_t>(word >> 8);
        pair[1] = static_cast<uint8_t>(word);
      }
      copy.vfilter_on = in.U32() != 0;
      for (uint8_t& tap : copy.vfilter) tap = static_cast<uint8_t>(in.U32());
      break;
    case Op::SetDispCopyGamma: copy.gamma = in.F32(); break;
    case Op::SetDispCopySrc:
    case Op::SetTexCopySrc: {
      uint16_t* source = op == Op::SetDispCopySrc ? copy.display_source : copy.texture_source;
      // Four 16-bit values land in the display or texture source, chosen by opcode.
      for (int i = 0; i < 4; ++i) source[i] = static_cast<uint16_t>(in.U32());
      break;
    }
    case Op::SetDispCopyDst:
      copy.display_width = static_cast<uint16_t>(in.U32());
      copy.display_height = static_cast<uint16_t>(in.U32());
      break;
    case Op::SetDispCopyYScale: copy.y_scale = in.F32(); break;
    case Op::SetTexCopyDst:
      copy.texture_width = static_cast<uint16_t>(in.U32());
      copy.texture_height = static_cast<uint16_t>(in.U32());
      copy.texture_format = as<TexFormat>(in.U32());
      copy.texture_mipmap = in.U32() != 0;
      break;
    case Op::SetGPMetric:
      // The metric selectors are stored with the copy settings through this same routing.
      state.perf0 = as<Perf0>(in.U32());
      state.perf1 = as<Perf1>(in.U32());
      break;
    default:
      break;
  }
}

// ---- Vertices ----

uint32_t component_size(CompType type) {
  // Floats and any other component type count four bytes, matching read_component's default.
  switch (type) {
    case CompType::U8:
    case CompType::S8: return 1;
    case CompType::U16:
    case CompType::S16: return 2;
    default: return 4;
  }
}

uint32_t color_size(CompType type) {
  // Rgb8 and Rgba6 take three bytes. Rgbx8 and Rgba8 reach the default and take four, matching the
  // bytes read_color reads.
  switch (type) {
    case CompType::Rgb565:
    case CompType::Rgba4: return 2;
    case CompType::Rgb8:
    case CompType::Rgba6: return 3;
    default: return 4;
  }
}

uint32_t component_count(Attr attr, CompCount count) {
  // A position has two or three components, a normal always three, and a texture coordinate one or
  // two. Colours never reach this function.
  if (attr == Attr::Position) return count == CompCount::Two ? 2 : 3;
  if (attr == Attr::Normal) return 3;
  return count == CompCount::One ? 1 : 2;  // texture coordinates
}

// Relies on every matrix index attribute preceding Tex7MtxIdx in Attr's order.
bool is_matrix_index(Attr attr) { return attr <= Attr::Tex7MtxIdx; }
bool is_color(Attr attr) { return attr == Attr::Color0 || attr == Attr::Color1; }

// Bytes of the attribute's own data (what direct data holds, what an array element holds).
uint32_t data_size(Attr attr, const VtxAttrFmt& fmt) {
  if (is_matrix_index(attr)) return 1;
  if (is_color(attr)) return color_size(fmt.type);
  return component_count(attr, fmt.count) * component_size(fmt.type);
}

float read_component(Cursor& in, const VtxAttrFmt& fmt) {
  // The fixed-point value divides by 2^fraction_bits: with 4 bits, an S16 of -32 gives -2.0.
  // Floats ignore the scale.
  const float scale = 1.0f / static_cast<float>(1u << fmt.fraction_bits);
  switch (fmt.type) {
    case CompType::U8: return static_cast<float>(in.U8()) * scale;
    case CompType::S8: return static_cast<float>(static_cast<int8_t>(in.U8())) * scale;
    case CompType::U16: return static_cast<float>(in.U16()) * scale;
    case CompType::S16: return static_cast<float>(static_cast<int16_t>(in.U16())) * scale;
    default: return in.F32();
  }
}

uint8_t expand(uint32_t value, uint32_t bits) {
  // The top bits are copied into the freed low bits, so a full field becomes 255: 5-bit 31 gives
  // 248 | 7, and 4-bit 15 gives 0xF0 | 0x0F. Callers mask value to its field width.
  const uint32_t full = value << (8 - bits);
  return static_cast<uint8_t>(full | full >> bits);
}

Color read_color(Cursor& in, CompType type) {
  switch (type) {
    case CompType::Rgb565: {
      const uint32_t v = in.U16();
      return {expand(v >> 11, 5), expand(v >> 5 & 63, 6), expand(v & 31, 5), 255};
    }
    case CompType::Rgb8:
    case CompType::Rgbx8: {
      const uint8_t r = in.U8();
      const uint8_t g = in.U8();
      const uint8_t b = in.U8();
      if (type == CompType::Rgbx8) in.U8();
      return {r, g, b, 255};
    }
    case CompType::Rgba4: {
      const uint32_t v = in.U16();
      return {expand(v >> 12, 4), expand(v >> 8 & 15, 4), expand(v >> 4 & 15, 4),
              expand(v & 15, 4)};
    }
    case CompType::Rgba6: {
      // Three bytes form a big-endian 24-bit word with six bits per channel, red in the highest
      // bits.
      const uint32_t high = in.U8();
      const uint32_t middle = in.U8();
      const uint32_t v = high << 16 | middle << 8 | in.U8();
      return {expand(v >> 18, 6), expand(v >> 12 & 63, 6), expand(v >> 6 & 63, 6),
              expand(v & 63, 6)};
    }
    default: {
      const uint8_t r = in.U8();
      const uint8_t g = in.U8();
      const uint8_t b = in.U8();
      return {r, g, b, in.U8()};
    }
  }
}

void read_attribute_data(Attr attr, const VtxAttrFmt& fmt, Cursor& in, Vertex& vertex) {
  const auto index = static_cast<uint32_t>(attr);
  // The position/normal index replaces the current-matrix default that ReadVertex set.
  if (attr == Attr::PnMtxIdx) {
    vertex.matrix_index = in.U8();
  } else if (is_matrix_index(attr)) {
    // Texture matrix indices and texture coordinates are placed by their offset from Tex0MtxIdx
    // and Tex0 respectively.
    vertex.tex_matrix_index[index - static_cast<uint32_t>(Attr::Tex0MtxIdx)] = in.U8();
  } else if (attr == Attr::Position || attr == Attr::Normal) {
    float* out = attr == Attr::Position ? vertex.position : vertex.normal;
    const uint32_t count = component_count(attr, fmt.count);
    for (uint32_t i = 0; i < count; ++i) out[i] = read_component(in, fmt);
  } else if (is_color(attr)) {
    vertex.color[attr == Attr::Color0 ? 0 : 1] = read_color(in, fmt.type);
  } else {
    float* out = vertex.tex_coord[index - static_cast<uint32_t>(Attr::Tex0)];
    const uint32_t count = component_count(attr, fmt.count);
    for (uint32_t i = 0; i < count; ++i) out[i] = read_component(in, fmt);
  }
}

// An element of an array; one outside the array's bytes is a program error, never read.
void read_indexed(Attr attr, const VtxAttrFmt& fmt, const VtxArray& array, uint32_t element,
                  Vertex& vertex) {
  // 64-bit arithmetic keeps element × stride from wrapping, and the check covers the element's
  // full data size.
  const uint64_t offset = uint64_t{element} * array.stride;
  const uint32_t size = data_size(attr, fmt);
  if (array.base == nullptr || offset + size > array.size) {
    Os::Panic(__FILE__, __LINE__, "SetArray: vertex index %u of attribute %u lies outside its array",
              element, static_cast<uint32_t>(attr));
  }
  // The cursor is bounded to exactly this element's bytes.
  Cursor in(static_cast<const uint8_t*>(array.base), array.size, static_cast<uint32_t>(offset), size);
  read_attribute_data(attr, fmt, in, vertex);
}

}  // namespace

// Every matrix slot and the projection start as identity. Colour attributes default to Rgba8 and
// texture coordinates to two components. Each stage i below kMaxTexCoords uses coordinate i and
// map i, and coordinate generator i reads texture coordinate i.
State::State() {
  for (uint32_t slot = 0; slot < kMatrixSlots; ++slot) {
    Mtx::Identity(pos_matrices[slot]);
    Mtx::Identity(nrm_matrices[slot]);
    Mtx::Identity(tex_matrices[slot]);
    Mtx::Identity(post_matrices[slot]);
  }
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      projection[row][column] = row == column ? 1.0f : 0.0f;
    }
  }
  for (uint32_t format = 0; format < kMaxVtxFormats; ++format) {
    for (uint32_t attr = 0; attr < kAttrCount; ++attr) {
      VtxAttrFmt& fmt = vtx_formats[format][attr];
      if (is_color(static_cast<Attr>(attr))) fmt.type = CompType::Rgba8;
      if (static_cast<Attr>(attr) >= Attr::Tex0) fmt.count = CompCount::Two;
    }
  }
  for (uint32_t stage = 0; stage < kMaxTevStages; ++stage) {
    if (stage < kMaxTexCoords) {
      tev[stage].coord = static_cast<uint8_t>(stage);
      tev[stage].map = static_cast<uint8_t>(stage);
      tex_gens[stage].source =
          static_cast<TexGenSrc>(static_cast<uint32_t>(TexGenSrc::Tex0) + stage);
    }
  }
}

// Unknown ops change nothing. The result is false only when a handler read past the payload's end.
bool ApplyCommand(State& state, Op op, Cursor& payload) {
  switch (op) {
    case Op::ClearVtxDesc:
    case Op::SetVtxDesc:
    case Op::SetVtxAttrFmt:
    case Op::SetArray:
      apply_vertex_command(state, op, payload);
      break;
    case Op::LoadPosMtx:
    case Op::LoadNrmMtx:
    case Op::LoadTexMtx:
    case Op::LoadPostTexMtx:
    case Op::SetCurrentMtx:
    case Op::SetProjection:
    case Op::SetViewport:
    case Op::SetScissor:
    case Op::SetScissorOffset:
      apply_transform_command(state, op, payload);
      break;
    case Op::SetCullMode:
    case Op::SetZMode:
    case Op::SetZCompLoc:
    case Op::SetBlendMode:
    case Op::SetAlphaCompare:
    case Op::SetColorUpdate:
    case Op::SetAlphaUpdate:
    case Op::SetDither:
    case Op::SetPixelFmt:
    case Op::SetFog:
    case Op::SetFogColor:
      apply_raster_command(state, op, payload);
      break;
    case Op::SetNumChans:
    case Op::SetChanCtrl:
    case Op::SetChanAmbColor:
    case Op::SetChanMatColor:
    case Op::LoadLight:
      apply_lighting_command(state, op, payload);
      break;
    case Op::SetNumTexGens:
    case Op::SetTexCoordGen:
    case Op::SetNumTevStages:
    case Op::SetTevOrder:
    case Op::SetTevColorIn:
    case Op::SetTevAlphaIn:
    case Op::SetTevColorOp:
    case Op::SetTevAlphaOp:
    case Op::SetTevColor:
    case Op::SetTevKColor:
    case Op::SetTevKColorSel:
    case Op::SetTevKAlphaSel:
    case Op::SetTevColorS10:
    case Op::SetTevSwapMode:
    case Op::SetTevSwapModeTable:
      apply_tev_command(state, op, payload);
      break;
    case Op::LoadTexObj:
    case Op::LoadTlut:
      apply_texture_command(state, op, payload);
      break;
    case Op::SetCopyClear:
    case Op::SetCopyClamp:
    case Op::SetCopyFilter:
    case Op::SetDispCopyGamma:
    case Op::SetDispCopySrc:
    case Op::SetDispCopyDst:
    case Op::SetDispCopyYScale:
    case Op::SetTexCopySrc:
    case Op::SetTexCopyDst:
    case Op::SetGPMetric:
      apply_copy_command(state, op, payload);
      break;
    default:
      break;
  }
  return !payload.Failed();
}

// The cursor is taken by value, so the caller's position does not move. A draw header is the code,
// a format byte whose low four bits pick the vertex format, and a 16-bit count: with a 12-byte
// vertex and count 3, the length is kDrawHeaderBytes + 36. Other commands carry a length byte. A
// header or body that does not fit gives 0.
uint32_t CommandLength(const State& state, Cursor at) {
  const uint8_t code = at.U8();
  if (at.Failed()) return 0;
  if (static_cast<Op>(code) == Op::Draw) {
    const uint8_t format = at.U8();
    const uint32_t count = at.U16();
    if (at.Failed()) return 0;
    const uint64_t data = uint64_t{count} * VertexSize(state, format & 15u);
    return data <= at.Available() ? Fifo::kDrawHeaderBytes + static_cast<uint32_t>(data) : 0;
  }
  const uint32_t length = at.U8();
  if (at.Failed() || length > at.Available()) return 0;
  return Fifo::kHeaderBytes + length;
}

void ApplyListState(State& state, const uint8_t* list, uint32_t size) {
  // Commands are taken in order because a draw's length depends on the vertex state set by the
  // commands before it.
  if (list == nullptr || size == 0) return;
  Cursor in(list, size, 0, size);
  while (in.Available() != 0) {
    const uint32_t length = CommandLength(state, in);
    // A command that does not fit ends the walk, as does an unknown opcode below.
    if (length == 0) return;
    Cursor command = in.Take(length);
    const uint8_t code = command.U8();
    const auto op = static_cast<Op>(code);
    if (!Fifo::IsOp(code)) return;  // where the GP stops too
    // Draws and commands that carry an address leave the state unchanged here.
    if (op == Op::Draw || Fifo::CarriesAddress(op)) continue;
    // The payload is limited to the length byte, so a handler cannot read into the next command.
    Cursor payload = command.Take(command.U8());
    ApplyCommand(state, op, payload);
  }
}

uint32_t VertexSize(const State& state, uint32_t vtx_format) {
  // An out-of-range format gives 0 bytes per vertex. Index8 and Index16 attributes count their
  // index width rather than their data.
  if (vtx_format >= kMaxVtxFormats) return 0;
  uint32_t size = 0;
  for (uint32_t attr = 0; attr < kAttrCount; ++attr) {
    switch (state.vtx_desc[attr]) {
      case AttrType::None: break;
      case AttrType::Direct:
        size += data_size(static_cast<Attr>(attr), state.vtx_formats[vtx_format][attr]);
        break;
      case AttrType::Index8: size += 1; break;
      case AttrType::Index16: size += 2; break;
    }
  }
  return size;
}

Vertex ReadVertex(const State& state, uint32_t vtx_format, Cursor& data) {
  Vertex vertex;
  // A vertex without a matrix index of its own uses the current matrix.
  vertex.matrix_index = static_cast<uint8_t>(state.current_matrix);
  if (vtx_format >= kMaxVtxFormats) return vertex;
  // Attributes are read in Attr order, the same order VertexSize sums them, so the draw length and
  // the bytes consumed agree. An out-of-range format returns a vertex holding only the current
  // matrix index.
  for (uint32_t index = 0; index < kAttrCount; ++index) {
    const auto attr = static_cast<Attr>(index);
    const VtxAttrFmt& fmt = state.vtx_formats[vtx_format][index];
    switch (state.vtx_desc[index]) {
      case AttrType::None: break;
      case AttrType::Direct: read_attribute_data(attr, fmt, data, vertex); break;
      case AttrType::Index8: read_indexed(attr, fmt, state.arrays[index], data.U8(), vertex); break;
      case AttrType::Index16:
        read_indexed(attr, fmt, state.arrays[index], data.U16(), vertex);
        break;
    }
  }
  return vertex;
}

}  // namespace Plat::Gx
