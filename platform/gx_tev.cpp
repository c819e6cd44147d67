/*
 * Runs one pixel through the TEV stages in integer arithmetic. RunTev loads the four registers
 * from the program's tev colours, then for each active stage fills a Stage scratch record with
 * that stage's swapped texture and raster colours and the constants its selectors pick, and
 * run_stage writes the combined colour and alpha into output registers. Registers carry over from
 * stage to stage, so a later stage reads what earlier ones wrote. The pixel's colour is register 0
 * after the last stage.
 */
#include "platform/gx_tev.h"

#include <algorithm>

namespace Plat::Gx {

namespace {

// Signed parts, so register values outside 0..255 survive between stages.
struct Value {
  int32_t part[4] = {};  // r, g, b, a
};

Value of(Color c) { return {{c.r, c.g, c.b, c.a}}; }
Value of(ColorS10 c) { return {{c.r, c.g, c.b, c.a}}; }

// Selectors clamp to 4..11, giving 8..1 eighths rounded to nearest: select 4 gives (2040 + 4) / 8
// = 255, select 8 gives (1020 + 4) / 8 = 128, and select 11 gives (255 + 4) / 8 = 32.
int32_t fraction(uint8_t select) {
  const int32_t eighths = 12 - std::clamp<int32_t>(select, 4, 11);
  return (255 * eighths + 4) / 8;
}

// Per-pixel scratch: reg[0] is Prev and reg[1..3] are Reg0..Reg2, in the order of
// State::tev_colors. The other fields are refreshed before each stage.
struct Stage {
  Value reg[4];
  Value texture;
  Value raster;
  Value konst_color;
  int32_t konst_alpha = 0;
};

// Selectors 0 to 3 read a part of a constant register; any other selector gives the same fraction
// for every part, alpha included.
int32_t konst_part(const State& state, uint8_t select, int part) {
  if (select < 4) return of(state.konst[select]).part[part];
  return fraction(select);
}

// The A arguments copy one source's alpha into all three colour parts. An enum value outside the
// switch reads as 0.
int32_t color_input(const Stage& s, TevColorArg arg, int part) {
  switch (arg) {
    case TevColorArg::CPrev: return s.reg[0].part[part];
    case TevColorArg::APrev: return s.reg[0].part[3];
    case TevColorArg::C0: return s.reg[1].part[part];
    case TevColorArg::A0: return s.reg[1].part[3];
    case TevColorArg::C1: return s.reg[2].part[part];
    case TevColorArg::A1: return s.reg[2].part[3];
    case TevColorArg::C2: return s.reg[3].part[part];
    case TevColorArg::A2: return s.reg[3].part[3];
    case TevColorArg::TexC: return s.texture.part[part];
    case TevColorArg::TexA: return s.texture.part[3];
    case TevColorArg::RasC: return s.raster.part[part];
    case TevColorArg::RasA: return s.raster.part[3];
    case TevColorArg::One: return 255;
    case TevColorArg::Half: return 128;
    case TevColorArg::Konst: return s.konst_color.part[part];
    case TevColorArg::Zero: return 0;
  }
  return 0;
}

int32_t alpha_input(const Stage& s, TevAlphaArg arg) {
  switch (arg) {
    case TevAlphaArg::APrev: return s.reg[0].part[3];
    case TevAlphaArg::A0: return s.reg[1].part[3];
    case TevAlphaArg::A1: return s.reg[2].part[3];
    case TevAlphaArg::A2: return s.reg[3].part[3];
    case TevAlphaArg::TexA: return s.texture.part[3];
    case TevAlphaArg::RasA: return s.raster.part[3];
    case TevAlphaArg::Konst: return s.konst_alpha;
    case TevAlphaArg::Zero: return 0;
  }
  return 0;
}

// The colour as the stage reads it through swap table `table`.
Value swapped(const State& state, TevSwapSel table, Color c) {
  // The table index is taken modulo the table count and each entry is masked to 0..3, so
  // out-of-range values still stay inside the arrays. Output part p takes the input part that
  // entry p names.
  const Value in = of(c);
  const TevColorChan* channels = state.swap_tables[static_cast<uint32_t>(table) % kTevSwapTables];
  Value out;
  for (int part = 0; part < 4; ++part) out.part[part] = in.part[static_cast<uint32_t>(channels[part]) & 3];
  return out;
}

int32_t byte(int32_t v) { return std::clamp(v, 0, 255); }

// Only a, b and c are clamped to bytes; d keeps a register's full range. Example: a = 0, b = 255,
// c = 128 gives (32640 + 127) / 255 = 128. Half scaling truncates toward zero, so -3 becomes -1.
int32_t combine(int32_t a, int32_t b, int32_t c, int32_t d, const TevCombine& op) {
  a = byte(a);
  b = byte(b);
  c = byte(c);
  const int32_t lerp = ((255 - c) * a + c * b + 127) / 255;
  int32_t out = d + (op.op == TevOp::Sub ? -lerp : lerp);
  if (op.bias == TevBias::AddHalf) out += 128;
  if (op.bias == TevBias::SubHalf) out -= 128;
  switch (op.scale) {
    case TevScale::One: break;
    case TevScale::Two: out *= 2; break;
    case TevScale::Four: out *= 4; break;
    case TevScale::Half: out /= 2; break;
  }
  return op.clamp ? byte(out) : std::clamp(out, -1024, 1023);
}

// Colour and alpha are both computed from the registers as they stood before this stage, and only
// then written back. Colour fills parts 0..2 of its output and alpha fills part 3 of its own, so
// the two may target different registers.
void run_stage(const TevStage& stage, Stage& s) {
  Value color;
  for (int part = 0; part < 3; ++part) {
    const TevColorArg* in = stage.color_in;
    color.part[part] = combine(color_input(s, in[0], part), color_input(s, in[1], part),
                               color_input(s, in[2], part), color_input(s, in[3], part),
                               stage.color_op);
  }
  const TevAlphaArg* in = stage.alpha_in;
  const int32_t alpha = combine(alpha_input(s, in[0]), alpha_input(s, in[1]),
                                alpha_input(s, in[2]), alpha_input(s, in[3]), stage.alpha_op);
  Value& color_out = s.reg[static_cast<uint32_t>(stage.color_op.out) & 3];
  for (int part = 0; part < 3; ++part) color_out.part[part] = color.part[part];
  s.reg[static_cast<uint32_t>(stage.alpha_op.out) & 3].part[3] = alpha;
}

}  // namespace

Color RunTev(const State& state, const TevInputs& inputs) {
  Stage s;
  for (int i = 0; i < 4; ++i) s.reg[i] = of(state.tev_colors[i]);
  // Zero stages still runs one, and a count above kMaxTevStages cannot index past tev or the
  // inputs.
  const uint32_t stages = std::clamp<uint32_t>(state.num_tev_stages, 1, kMaxTevStages);
  for (uint32_t i = 0; i < stages; ++i) {
    const TevStage& stage = state.tev[i];
    // Inputs are indexed by stage number, not by texture map or channel.
    s.texture = swapped(state, stage.tex_swap, inputs.texture[i]);
    s.raster = swapped(state, stage.ras_swap, inputs.raster[i]);
    for (int part = 0; part < 4; ++part) {
      s.konst_color.part[part] = konst_part(state, stage.kcolor_select, part);
    }
    s.konst_alpha = konst_part(state, stage.kalpha_select, 3);
    run_stage(stage, s);
  }
  const Value& prev = s.reg[0];
  return {static_cast<uint8_t>(byte(prev.part[0])), static_cast<uint8_t>(byte(prev.part[1])),
          static_cast<uint8_t>(byte(prev.part[2])), static_cast<uint8_t>(byte(prev.part[3]))};
}

}  // namespace Plat::Gx
