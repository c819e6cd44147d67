/*
 * Runs the disc-error screen from one shared state object, s_screen. SetupDiscErrorDisplay raises
 * g_DiscErrorDetected, stops rumble and loads the system font into 32-byte-aligned memory. With a
 * task, it also pushes a display list, adds a render task to it, blacks the background and blanks
 * the video. SetDiscError stores the drive status atomically. Each frame, the task draws the lines
 * for that status and, while Home is held, the prohibited icon; it lifts the blank on the tenth
 * frame. ShutdownDiscErrorDisplay frees the font and, if the task exists, takes the screen down.
 * DiscErrorScreen forwards the File::DiscErrorDisplay interface to these functions.
 */
#include "core/disc_error.h"

#include "core/crc.h"
#include "core/mainloop.h"
#include "core/mem.h"
#include "core/spt.h"
#include "core/task.h"
#include "core/zone_image.h"
#include "gfx/gfx2d.h"
#include "gfx/gfx3d.h"
#include "gfx/image.h"
#include "gfx/x_gfx3d.h"
#include "gfx/x_render_states.h"
#include "platform/gx.h"
#include "platform/mtx.h"
#include "platform/os.h"
#include "platform/pad.h"
#include "platform/sc.h"
#include "platform/vi.h"

std::atomic<bool> g_DiscErrorDetected{false};

namespace {

using namespace Plat::Gx;

constexpr int kStatusNoDisc = 4;
constexpr int kStatusWrongDisc = 6;
constexpr int kStatusRetry = 11;
// Channels 0 to 3; every per-channel loop and array here uses this count.
constexpr int kRemoteChannels = 4;

// Leaves slack above the font block so the block can start on a 32-byte boundary; load_font checks
// that the aligned block still fits.
constexpr uint32_t kFontMemorySize = 131'391;
constexpr uintptr_t kFontAlignment = 32;
constexpr unsigned int kRenderPriority = 0x7FFFFFFF;
// The picture comes on with the tenth frame drawn: the first nine are not shown.
constexpr int kFirstShownFrame = 10;

constexpr int kLineY[3] = {180, 210, 240};
// Each line starts at 320 minus half its width. A 200-pixel line starts at x 220.
constexpr int kScreenCentre = 320;
constexpr float kFarPlane = -100.0f;
// Vertex format 0 and texture matrix slot 0 are shared by begin_text_pass, load_sheet and
// draw_text; they must agree.
constexpr uint8_t kVtxFormat = 0;
constexpr uint32_t kTexMatrix = 0;

constexpr uint32_t kRemoteHome = Plat::Pad::kButtonHome;
// The Classic Controller's Home, which the remote's A button shares.
constexpr uint32_t kClassicHome = 0x0800;
constexpr const char* kHomeIcon = "UI_Home_Button_Disallowed";
// The icon's top-left corner in screen pixels. On a 16:9 display only its width is scaled, so a
// 64-pixel-wide icon is drawn 48 wide.
constexpr float kIconPosition = 32.0f;
constexpr float kWideIconScale = 0.75f;

// The messages, by language: the line of statuses 4 and 6, then the three of status 11.
struct Messages {
  Config::Language language;
  const char* no_disc;
  const char* retry[3];
};

// Single-byte text: 0xE9 e acute, 0xED i acute, 0xF3 o acute.
constexpr Messages kMessages[] = {
    {Config::language_english,
     "Please insert the Zestrini! Game Disc.",
     {"The Game Disc could not be read.", "Please read the Wii Operations Manual", "for more information."}},
    {Config::language_spanish,
     "Por favor, inserta el Disco de Juego Zestrini!.",
     {"El Disco de Juego no pudo ser le\xED" "do.", "Por favor lee el Manual de Operaciones",
      "Wii para mayor informaci\xF3" "n."}},
    {Config::language_italian,
     "Inserisci il disco del gioco Zestrini!.",
     {"Impossibile leggere il disco del gioco.", "Vedere il manuale operativo del sistema",
      "Wii per ulteriori informazioni."}},
    {Config::language_french,
     "Veuillez ins\xE9" "rer le disque de jeu Zestrini!.",
     {"Impossible de lire le disque de jeu.", "Veuillez lire le manuel d'utilisation",
      "Wii pour obtenir plus d'informations."}},
    {Config::language_german,
     "Bitte legen Sie die Zestrini! Game-Disk ein.",
     {"Die Game-Disk konnte nicht gelesen werden.", "Lesen Sie bitte in der", "Wiii Bedienanleitung nach."}},
};

// A single instance is shared by the thread that sets the screen up and by the render task. Only
// status is atomic, because SetDiscError can change it while frames are drawn.
struct ScreenState {
  bool setup = false;
  std::atomic<int> status{0};
  void* font_memory = nullptr;
  Plat::Os::FontHeader* font = nullptr;
  Tsk::Task<int>* render_task = nullptr;
  // Passed to the render task's constructor; s_render_code ignores its task argument.
  int task_data = 0;
  // Frames drawn since put_on_screen reset the count; s_render_code compares it with
  // kFirstShownFrame.
  int frames = 0;
  // The 3D manager's background before the screen went up; take_off_screen restores it.
  Gfx::Color saved_background{0.0f, 0.0f, 0.0f, 1.0f};
  // Set by a Home press and cleared by its release, so a held Home keeps counting on frames that
  // bring no new sample.
  bool home_latch[kRemoteChannels] = {};
  Plat::Pad::Status samples[kRemoteChannels][Plat::Pad::kMaxReadBufs];
};

ScreenState s_screen;

// Linear search by language. Any language without an entry falls back to the first entry, English.
const Messages& messages_for(Config::Language language) {
  for (const Messages& messages : kMessages) {
    if (messages.language == language) return messages;
  }
  return kMessages[0];
}

// If the first allocation fails and Mem::UseAllocator(Mem::heap_assets, true) returns true, the
// allocation is tried once more. Null is returned when both attempts fail.
void* allocate_font_memory() {
  void* memory = Mem::Alloc(kFontMemorySize);
  if (memory == nullptr && Mem::UseAllocator(Mem::heap_assets, true)) memory = Mem::Alloc(kFontMemorySize);
  return memory;
}

void load_font() {
  // The font is loaded at most once per allocation; ShutdownDiscErrorDisplay clears font_memory,
  // so a later setup loads again.
  if (s_screen.font_memory != nullptr) return;
  s_screen.font_memory = allocate_font_memory();
  if (s_screen.font_memory == nullptr) return;
  const auto address = reinterpret_cast<uintptr_t>(s_screen.font_memory);
  // Rounds up to the next multiple of 32. Address 0x1004 becomes 0x1020; an address that is
  // already aligned stays.
  const uintptr_t aligned = (address + kFontAlignment - 1) & ~(kFontAlignment - 1);
  // If the aligned block would run past the allocation, the font stays null. The memory is kept
  // and freed at shutdown, and draw_lines then draws no text.
  if (aligned - address + Plat::Os::kFontBlockSize > kFontMemorySize) return;
  auto* font = reinterpret_cast<Plat::Os::FontHeader*>(aligned);
  if (Plat::Os::InitFont(font)) s_screen.font = font;
}

// Each frame draws whatever status was last stored. Counting frames from put_on_screen, the video
// blank is lifted exactly once, when the count reaches 10.
void s_render_code(Tsk::Task<int>& /*task*/) {
  RenderDiscErrorMessage(s_screen.status.load());
  if (++s_screen.frames == kFirstShownFrame) Plat::Vi::SetBlack(false);
}

void put_on_screen() {
  if (Gfx::g_Manager3D != nullptr) {
    // The current background is saved before it is forced to black, so take_off_screen can put it
    // back.
    s_screen.saved_background = Gfx::g_Manager3D->GetBackgroundColor();
    Gfx::g_Manager3D->SetBackgroundColor({0.0f, 0.0f, 0.0f, 1.0f});
  }
  // The task and its list go together: without a list of its own nothing is pushed.
  s_screen.render_task = Mem::New<Tsk::Task<int>>(&s_render_code, s_screen.task_data, kRenderPriority);
  // If there is no main-loop manager or the push fails, the task is deleted. The screen then has
  // no task, and take_off_screen is never reached for it.
  if (s_screen.render_task != nullptr && (Mlp::g_Manager == nullptr || !Mlp::g_Manager->PushDisplayTasks())) {
    Mem::Delete(s_screen.render_task);
    s_screen.render_task = nullptr;
  }
  if (s_screen.render_task != nullptr) Mlp::g_Manager->AddDisplayPushTask(*s_screen.render_task);
  // The video stays blanked until s_render_code lifts it; frames restarts at 0 so the count begins
  // with this screen.
  Plat::Vi::SetBlack(true);
  s_screen.frames = 0;
}

// Reached from ShutdownDiscErrorDisplay only while a render task exists. That way it pops only the
// list put_on_screen pushed.
void take_off_screen() {
  Mem::Delete(s_screen.render_task);
  s_screen.render_task = nullptr;
  if (Mlp::g_Manager != nullptr) Mlp::g_Manager->PopDisplayTasks();
  if (Gfx::g_Manager3D != nullptr) Gfx::g_Manager3D->SetBackgroundColor(s_screen.saved_background);
  Plat::Vi::SetBlack(false);
}

// ---- Text in the system font ----

int text_width(const char* text) {
  // Each GetFontTexture call returns the text past one character and reports that character's
  // advance; a null text has width 0.
  int width = 0;
  while (text != nullptr && *text != '\0') {
    int32_t advance = 0;
    text = Plat::Os::GetFontTexture(text, nullptr, nullptr, nullptr, &advance);
    width += advance;
  }
  return width;
}

// Binds a glyph sheet to texture slot 0. It loads a scale matrix so texel coordinates given in
// pixels map to 0 to 1: on a 512-wide sheet, s = 256 becomes 0.5.
void load_sheet(const Plat::Os::FontHeader& font, void* sheet) {
  TexObj texture;
  InitTexObj(texture, sheet, font.sheet_width, font.sheet_height, static_cast<TexFormat>(font.sheet_format),
             TexWrap::Clamp, TexWrap::Clamp, false);
  InitTexObjLOD(texture, TexFilter::Linear, TexFilter::Linear, 0.0f, 0.0f, 0.0f);
  LoadTexObj(texture, 0);
  Plat::Mtx::Matrix34 scale;
  Plat::Mtx::Scale(scale, 1.0f / static_cast<float>(font.sheet_width), 1.0f / static_cast<float>(font.sheet_height),
                   1.0f);
  LoadTexMtxImm(scale, kTexMatrix, TexMtxType::Mtx2x4);
}

// Narrows to 16 bits for the S16 vertex format set in begin_text_pass.
int16_t s16(int32_t value) { return static_cast<int16_t>(value); }

// Draws one quad per character, a full cell in size. x moves on by the character's own advance
// rather than the cell width. Drawing stops at the first character that comes without a sheet, and
// the sheet is loaded again for each character.
void draw_text(const Plat::Os::FontHeader& font, const char* text, int x, int y) {
  int advance = 0;
  while (*text != '\0') {
    void* sheet = nullptr;
    int32_t s = 0;
    int32_t t = 0;
    int32_t width = 0;
    text = Plat::Os::GetFontTexture(text, &sheet, &s, &t, &width);
    if (sheet == nullptr) break;
    load_sheet(font, sheet);
    const int32_t left = x + advance;
    const int32_t right = left + font.cell_width;
    const int32_t bottom = y + font.cell_height;
    Begin(Primitive::Quads, kVtxFormat, 4);
    Position2s16(s16(left), s16(y));
    TexCoord2s16(s16(s), s16(t));
    Position2s16(s16(right), s16(y));
    TexCoord2s16(s16(s + font.cell_width), s16(t));
    Position2s16(s16(right), s16(bottom));
    TexCoord2s16(s16(s + font.cell_width), s16(t + font.cell_height));
    Position2s16(s16(left), s16(bottom));
    TexCoord2s16(s16(s), s16(t + font.cell_height));
    End();
    advance += width;
  }
}

// Screen space over the whole frame buffer: the texture straight out, added to the black.
void begin_text_pass(const RenderModeObj& mode) {
  const float width = static_cast<float>(mode.fb_width);
  const float height = static_cast<float>(mode.xfb_height);
  Plat::Mtx::Matrix44 projection;
  Plat::Mtx::Ortho(projection, 0.0f, height, 0.0f, width, 0.0f, kFarPlane);
  SetProjection(projection, ProjectionType::Orthographic);
  Plat::Mtx::Matrix34 identity;
  Plat::Mtx::Identity(identity);
  LoadPosMtxImm(identity, kPnMtx0);
  SetCurrentMtx(kPnMtx0);
  // With the compare set to Always, text is never hidden by depth values left from earlier
  // drawing.
  SetZMode(true, Compare::Always, true);
  SetNumChans(0);
  SetNumTexGens(1);
  SetTexCoordGen(0, TexGenType::Mtx2x4, TexGenSrc::Tex0, kTexMatrix);
  SetNumTevStages(1);
  SetTevOrder(0, 0, 0, RasColor::None);
  SetTevOp(0, TevMode::Replace);
  // Additive blending with factors One and One: the glyph colour is added to what is already in
  // the frame buffer.
  SetBlendMode(BlendMode::Blend, BlendFactor::One, BlendFactor::One, LogicOp::Copy);
  ClearVtxDesc();
  SetVtxDesc(Attr::Position, AttrType::Direct);
  SetVtxDesc(Attr::Tex0, AttrType::Direct);
  SetVtxAttrFmt(kVtxFormat, Attr::Position, CompCount::Two, CompType::S16, 0);
  SetVtxAttrFmt(kVtxFormat, Attr::Tex0, CompCount::Two, CompType::S16, 0);
  SetViewport(0.0f, 0.0f, width, height, 0.0f, 1.0f);
  InvalidateVtxCache();
  InvalidateTexAll();
  SetCullMode(CullMode::None);
}

void draw_lines(const char* const* lines, int count) {
  // Without the font or the 3D manager, nothing is drawn and no render state is touched.
  if (s_screen.font == nullptr || Gfx::g_WiiManager3D == nullptr) return;
  const CullMode previous_cull = GetCullMode();
  begin_text_pass(Gfx::g_WiiManager3D->GetRenderMode());
  for (int i = 0; i < count; ++i) {
    draw_text(*s_screen.font, lines[i], kScreenCentre - text_width(lines[i]) / 2, kLineY[i]);
  }
  // Returns texture coordinate generation to the identity matrix, so later drawing does not pick
  // up the glyph-sheet scale loaded by load_sheet.
  SetTexCoordGen(0, TexGenType::Mtx2x4, TexGenSrc::Tex0, kIdentityTexMtx);
  SetCullMode(previous_cull);
  // The state is no longer what the 3D manager last sent.
  Gfx::g_RenderStates.last_material = nullptr;
}

// ---- Home ----

// Whether a player holds Home: the newest sample of each connected channel, latched from
// the press to the release.
bool s_home_button_pressed() {
  for (int32_t channel = 0; channel < kRemoteChannels; ++channel) {
    uint32_t type = 0;
    // Channels that do not probe as connected are skipped, and their latch is neither read nor
    // changed.
    if (Plat::Pad::Probe(channel, &type) != Plat::Pad::kOk) continue;
    const bool classic = type == Plat::Pad::kDeviceClassic;
    Plat::Pad::Status* samples = s_screen.samples[channel];
    if (Plat::Pad::Read(channel, samples, Plat::Pad::kMaxReadBufs) > 0) {
      // A press latches the channel and returns at once, so the remaining channels are not read
      // this frame.
      if (IsHomeButton(samples[0].trigger, classic)) {
        s_screen.home_latch[channel] = true;
        return true;
      }
      // Only a release clears the latch. A channel that is disconnected while latched keeps its
      // latch until it is probed again.
      if (IsHomeButton(samples[0].release, classic)) s_screen.home_latch[channel] = false;
    }
    if (s_screen.home_latch[channel]) return true;
  }
  return false;
}

// ---- The screen as the disc stream sees it ----

class DiscErrorScreen final : public File::DiscErrorDisplay {
 public:
  // Setup passes 1, so the screen seen by the disc stream always comes with its render task.
  bool IsSetup() const override { return IsDiscErrorDisplaySetup(); }
  void Setup() override { SetupDiscErrorDisplay(1); }
  void SetDiscError(int status) override { ::SetDiscError(status); }
  void Shutdown() override { ShutdownDiscErrorDisplay(); }
};

DiscErrorScreen s_disc_error_screen;

}  // namespace

// Compares for equality, so a button set that carries any other bit next to Home does not count.
bool IsHomeButton(uint32_t buttons, bool classic) {
  return buttons == kRemoteHome || (classic && buttons == kClassicHome);
}

void DrawHomeProhibitedIcon() {
  // The zone checksum is computed on the first call only.
  static const checksum32 kGlobalZone = Crc::GenerateCRCFromString("global");
  if (Gfx::g_Manager2D == nullptr) return;
  // Returns silently when there is no 2D manager or the icon image is not in the global zone.
  Gfx::Image* found = ZoneImage::Find(kGlobalZone, kHomeIcon);
  if (found == nullptr) return;
  const Spt::Ref<Gfx::Image> icon(found);
  const bool wide = Plat::Sc::GetAspectRatio() == Plat::Sc::kAspectRatio16x9;
  const float width = static_cast<float>(icon->GetWidth()) * (wide ? kWideIconScale : 1.0f);
  const float height = static_cast<float>(icon->GetHeight());
  Gfx::g_Manager2D->PreRender2D();
  SetCullMode(CullMode::None);
  Gfx::g_Manager2D->DrawTexturedRect(icon.Get(), Math::Vector(kIconPosition, kIconPosition, 0.0f, 1.0f),
                                     Math::Vector(width, height, 0.0f, 1.0f), true, Gfx::g_White,
                                     Math::Vector(0.0f, 0.0f, 0.0f, 1.0f), Math::Vector(1.0f, 1.0f, 1.0f, 1.0f));
  Gfx::g_Manager2D->PostRender2D();
}

const char* DiscErrorMessage(Config::Language language, int status, int line) {
  const Messages& messages = messages_for(language);
  if (status == kStatusNoDisc || status == kStatusWrongDisc) return line == 0 ? messages.no_disc : nullptr;
  if (status == kStatusRetry && line >= 0 && line < 3) return messages.retry[line];
  return nullptr;
}

void SetupDiscErrorDisplay(int with_task) {
  // The flag is raised before the motors stop and the font loads, so the main thread sees the
  // error from the start of setup.
  g_DiscErrorDetected.store(true);
  for (int32_t channel = 0; channel < kRemoteChannels; ++channel) {
    Plat::Pad::ControlMotor(channel, Plat::Pad::kMotorStop);
  }
  load_font();
  if (with_task != 0) put_on_screen();
  s_screen.setup = true;
}

void ShutdownDiscErrorDisplay() {
  // The font memory is freed even while the render task still exists. The task is removed
  // afterwards, and only when it is non-null.
  Mem::Free(s_screen.font_memory);
  s_screen.font_memory = nullptr;
  s_screen.font = nullptr;
  g_DiscErrorDetected.store(false);
  if (s_screen.render_task != nullptr) take_off_screen();
  s_screen.setup = false;
}

bool IsDiscErrorDisplaySetup() { return s_screen.setup; }

void SetDiscError(int status) { s_screen.status.store(status); }

void RenderDiscErrorMessage(int status) {
  // The language the game is played in, never the console's own (see Config).
  const Config::Language language = Config::GetLanguage(false);
  const char* lines[3] = {};
  int count = 0;
  while (count < 3 && (lines[count] = DiscErrorMessage(language, status, count)) != nullptr) ++count;
  if (count > 0) draw_lines(lines, count);
  // Home is polled on every frame drawn, whether or not there is text.
  if (s_home_button_pressed()) DrawHomeProhibitedIcon();
}

namespace File {

// Returns the one static adapter, whose methods act on the shared s_screen.
DiscErrorDisplay& GetDiscErrorScreen() { return s_disc_error_screen; }

}  // namespace File
