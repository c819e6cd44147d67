// The video modes of the console back end and the choice among them.

#include "gfx/x_gfx3d.h"
#include "platform/sc.h"
#include "platform/vi.h"

namespace Gfx {

namespace {

using Plat::Gx::RenderModeObj;
using Plat::Gx::XfbMode;

// The fields that differ among the video modes; make_mode fixes the rest, such as the 640-pixel
// frame-buffer width and the y origin of 0.
struct Geometry {
  uint32_t tv_mode;
  uint16_t efb_height;
  uint16_t xfb_height;
  uint16_t vi_x_origin;
  uint16_t vi_width;
  XfbMode xfb_mode;
  bool aa;
};

// Without anti-aliasing every sample of every pixel sits at coordinate 6 on both axes.
constexpr uint8_t kCentreSample = 6;
// Three sub-samples for each pixel; the second pair of pixels mirrors the first.
constexpr uint8_t kAaPattern[2][3][2] = {{{3, 2}, {9, 6}, {3, 10}}, {{9, 2}, {3, 6}, {9, 10}}};
// Seven vertical filter taps; both sets sum to 64.
constexpr uint8_t kPlainFilter[7] = {6, 6, 13, 14, 13, 6, 6};
constexpr uint8_t kAaFilter[7] = {4, 8, 12, 16, 12, 8, 4};

RenderModeObj make_mode(const Geometry& g) {
  RenderModeObj mode;
  mode.tv_mode = g.tv_mode;
  mode.fb_width = 640;
  mode.efb_height = g.efb_height;
  mode.xfb_height = g.xfb_height;
  mode.vi_x_origin = g.vi_x_origin;
  mode.vi_y_origin = 0;
  mode.vi_width = g.vi_width;
  mode.vi_height = g.xfb_height;
  mode.xfb_mode = g.xfb_mode;
  mode.field_rendering = false;
  mode.aa = g.aa;
  for (int pixel = 0; pixel < 4; ++pixel) {
    for (int sample = 0; sample < 3; ++sample) {
      // Entry pixel x 3 + sample; pixels 0 and 1 take pattern row 0 and pixels 2 and 3 row 1, so
      // pixel 2 sample 1 fills entry 7 with (3, 6).
      for (int axis = 0; axis < 2; ++axis) {
        mode.sample_pattern[pixel * 3 + sample][axis] = g.aa ? kAaPattern[pixel / 2][sample][axis] : kCentreSample;
      }
    }
  }
  for (int tap = 0; tap < 7; ++tap) mode.vfilter[tap] = g.aa ? kAaFilter[tap] : kPlainFilter[tap];
  return mode;
}

constexpr uint32_t kNtsc = Plat::Gx::kTvModeNtscInterlaced;
constexpr uint32_t kPal = Plat::Gx::kTvModePalInterlaced;
constexpr uint32_t kProg = Plat::Gx::kTvModeNtscProgressive;
constexpr XfbMode kDouble = XfbMode::DoubleField;
constexpr XfbMode kSingle = XfbMode::SingleField;

// A 60 Hz PAL console reports the EuRgb60 format directly, or reports PAL with the 60 Hz setting
// at 1.
bool is_60hz_pal() {
  const uint32_t format = Plat::Vi::GetTvFormat();
  return format == Plat::Vi::kTvFormatEuRgb60 ||
         (format == Plat::Vi::kTvFormatPal && Plat::Sc::GetEuRgb60Mode() == 1);
}

// The PAL records are interlaced only, so a 50 Hz PAL console gets one of these for progressive
// requests too.
RenderModeObj* pal_mode(bool aa, bool wide) {
  using namespace RenderModes;
  if (aa) return wide ? &s_rm_pal_524_int_aa_ws : &s_rm_pal_524_int_aa;
  return wide ? &s_rm_pal_528_int_ws : &s_rm_pal_528_int;
}

// The NTSC record for the console, patched in place for a PAL console shown at 60 Hz.
RenderModeObj* choose(RenderModeObj* ntsc, uint32_t eurgb60_tv_mode, bool aa, bool wide) {
  // A 50 Hz PAL console gets a PAL record; every other console gets the NTSC record, whose tv_mode
  // is overwritten at 60 Hz PAL and stays so for later callers.
  if (Plat::Vi::GetTvFormat() == Plat::Vi::kTvFormatPal && !is_60hz_pal()) return pal_mode(aa, wide);
  if (is_60hz_pal()) ntsc->tv_mode = eurgb60_tv_mode;
  return ntsc;
}

}  // namespace

namespace RenderModes {
// The display widths are centred in 720: 25 + 670 + 25 and 27 + 666 + 27 plain, 17 + 686 + 17 and
// 19 + 682 + 19 wide.
RenderModeObj s_rm_ntsc_480_int = make_mode({kNtsc, 480, 480, 25, 670, kDouble, false});
// PAL scans out 574 lines from a 480-line frame buffer; vi_height follows xfb_height.
RenderModeObj s_rm_pal_528_int = make_mode({kPal, 480, 574, 27, 666, kDouble, false});
RenderModeObj s_rm_ntsc_480_int_ws = make_mode({kNtsc, 480, 480, 17, 686, kDouble, false});
RenderModeObj s_rm_pal_528_int_ws = make_mode({kPal, 480, 574, 19, 682, kDouble, false});
// Anti-aliased modes render about half the lines into the frame buffer (242 NTSC, 244 PAL), the
// scan-out height staying the same.
RenderModeObj s_rm_ntsc_480_int_aa = make_mode({kNtsc, 242, 480, 25, 670, kDouble, true});
RenderModeObj s_rm_pal_524_int_aa = make_mode({kPal, 244, 574, 27, 666, kDouble, true});
RenderModeObj s_rm_ntsc_480_int_aa_ws = make_mode({kNtsc, 242, 480, 17, 686, kDouble, true});
RenderModeObj s_rm_pal_524_int_aa_ws = make_mode({kPal, 244, 574, 19, 682, kDouble, true});
// Progressive modes scan a single field.
RenderModeObj s_rm_ntsc_480_prog = make_mode({kProg, 480, 480, 25, 670, kSingle, false});
RenderModeObj s_rm_ntsc_480_prog_ws = make_mode({kProg, 480, 480, 17, 686, kSingle, false});
RenderModeObj s_rm_ntsc_480_prog_aa = make_mode({kProg, 242, 480, 25, 670, kSingle, true});
RenderModeObj s_rm_ntsc_480_prog_aa_ws = make_mode({kProg, 242, 480, 17, 686, kSingle, true});
}  // namespace RenderModes

// The NTSC record is picked from the two flags, then replaced or patched for a PAL console.
RenderModeObj* s_get_interlaced_mode(bool anti_aliased, bool wide_screen) {
  using namespace RenderModes;
  RenderModeObj* ntsc = anti_aliased ? (wide_screen ? &s_rm_ntsc_480_int_aa_ws : &s_rm_ntsc_480_int_aa)
                                     : (wide_screen ? &s_rm_ntsc_480_int_ws : &s_rm_ntsc_480_int);
  return choose(ntsc, Plat::Gx::kTvModeEuRgb60Interlaced, anti_aliased, wide_screen);
}

RenderModeObj* s_get_progressive_mode(bool anti_aliased, bool wide_screen) {
  using namespace RenderModes;
  RenderModeObj* ntsc = anti_aliased ? (wide_screen ? &s_rm_ntsc_480_prog_aa_ws : &s_rm_ntsc_480_prog_aa)
                                     : (wide_screen ? &s_rm_ntsc_480_prog_ws : &s_rm_ntsc_480_prog);
  return choose(ntsc, Plat::Gx::kTvModeEuRgb60Progressive, anti_aliased, wide_screen);
}

}  // namespace Gfx
