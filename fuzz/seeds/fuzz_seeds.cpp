// Writes every fuzz target's seed corpus and the regression inputs (the smallest input of
// each fault the targets found) with the project's own writers:
//   fuzz_seeds OUT  ->  OUT/corpus/TARGET/NAME and OUT/regressions/TARGET/NAME

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc.h"
#include "core/sys_aud_format.h"
#include "fuzz/gfx_harness.h"
#include "gfx/material.h"
#include "motion/classifier_builder.h"
#include "motion/console.h"
#include "motion/heap.h"
#include "motion/serial.h"
#include "tests/support/anim_writer.h"
#include "tests/support/collision_writer.h"
#include "tests/support/font_files.h"
#include "tests/support/material_writer.h"
#include "tests/support/model_disc.h"
#include "tests/support/movie_writer.h"
#include "tests/support/nav_writer.h"
#include "tests/support/sample_writer.h"
#include "tests/support/script_image.h"
#include "tests/support/script_literal.h"
#include "tests/support/skeleton_writer.h"
#include "tests/support/stream_writer.h"
#include "tests/support/string_file.h"
#include "tests/support/terrain_writer.h"
#include "tests/support/wad_writer.h"
#include "tools/lib/font_file_writer.h"
#include "tools/lib/gesture_training.h"
#include "tools/lib/image_writer.h"
#include "tools/lib/qel_image_writer.h"

namespace {

using Bytes8 = std::vector<uint8_t>;

// Roots every written input under one folder: Seed files land in OUT/corpus/TARGET and Regression
// files in OUT/regressions/TARGET, the two trees the replay main is given as folders.
class Out {
 public:
  explicit Out(std::filesystem::path root) : root_(std::move(root)) {}
  void Seed(const char* target, const char* name, const Bytes8& bytes) const {
    write(root_ / "corpus" / target / name, bytes);
  }
  void Regression(const char* target, const char* name, const Bytes8& bytes) const {
    write(root_ / "regressions" / target / name, bytes);
  }

 private:
  // Creates every missing parent folder first, so no target folder has to exist beforehand; the
  // default ofstream mode truncates, so a rerun replaces a file of the same name.
  static void write(const std::filesystem::path& path, const Bytes8& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path root_;
};

// One module source serves the script image seeds, the regressions built from it and, as plain
// text, the qelasm seed. Its "loop" function branches back to top for ever, which the script image
// target stops with its instruction slice.
constexpr const char* kModule = R"(
.module "scripts/seed.q"
.var total
.function add
.param a
.param b
  push_param #0
  push_param #1
  add
  return
.end
.function loop
top:
  push_str "round"
  drop
  bra top
.end
)";

// Multiplies 2 by 3; it is seeded both assembled and as raw assembler text.
constexpr const char* kExpression = ".expression\n push_int 2\n push_int 3\n mul\n return\n";

// Assembles `source` into the writer's model, overwrites the stack size it claims, and writes the
// image big-endian. For a model of type 1 only the image-wide max_stack changes; otherwise the
// function record at index 1, the same record image_with_children edits, gets `need` as its
// max_stack and 250 locals.
Bytes8 image_with_stack(const char* source, int32_t need) {
  QelTool::Image model = Support::AssembleScriptModel(source);
  if (model.type == 1) {
    model.max_stack = need;
  } else {
    QelTool::Function& function = *model.functions->at(1);
    function.max_locals = 250;
    function.max_stack = need;
  }
  return QelTool::WriteImage(model, Bytes::Order::Big);
}

// The module's "add" record claiming `children` nested functions.
Bytes8 image_with_children(const char* source, int32_t children) {
  QelTool::Image model = Support::AssembleScriptModel(source);
  // Only the record's count field changes; the model's function list stays as the assembler built
  // it.
  model.functions->at(1)->num_children = children;
  return QelTool::WriteImage(model, Bytes::Order::Big);
}

// The same module is seeded in both byte orders, so the script image target's in-place conversion
// of a foreign-order image runs from each side. The regressions keep claimed stack sizes of -1000
// and 400000000 and a child count of 0x08000000.
void script_images(const Out& out) {
  out.Seed("script_image_fuzz", "module-big", Support::AssembleScript(kModule));
  out.Seed("script_image_fuzz", "module-little",
           Support::AssembleScript(kModule, Bytes::Order::Little));
  out.Seed("script_image_fuzz", "expression", Support::AssembleScript(kExpression));
  out.Regression("script_image_fuzz", "negative-stack", image_with_stack(kModule, -1000));
  out.Regression("script_image_fuzz", "huge-stack", image_with_stack(kModule, 400000000));
  out.Regression("script_image_fuzz", "huge-child-count", image_with_children(kModule, 0x08000000));
  out.Regression(
      "script_image_fuzz", "absent-entries",
      Support::AssembleScript(".ident\n.string\n.function f\n push_data #0\n return\n.end\n"));
}

// Wraps Set, so a format can be built within one expression as a call argument.
Sys::Audio::Format format(int type, int channels, uint32_t rate) {
  Sys::Audio::Format f;
  f.Set(type, channels, rate);
  return f;
}

void samples(const Out& out) {
  // 64 * 2 bytes is 64 mono 16-bit frames, every byte 0x11.
  const Bytes8 pcm_frames(64 * 2, 0x11);
  out.Seed("sample_fuzz", "pcm16",
           Support::SampleFile(format(Sys::Audio::kFormatPCM16, 1, 32000), pcm_frames));
  // The only sample seed written in little-endian order, and at a different rate, 22050.
  out.Seed("sample_fuzz", "pcm16-little",
           Support::SampleFile(format(Sys::Audio::kFormatPCM16, 1, 22050), pcm_frames,
                               {.order = Bytes::Order::Little}));
  const Bytes8 adpcm = Support::MonoAdpcmFrame(0, 0, {1, 2, 3, 4, 5, 6, 7, 8});
  out.Seed("sample_fuzz", "adpcm",
           Support::SampleFile(format(Sys::Audio::kFormatKzaAdpcm, 1, 44100), adpcm));
  // The rate-zero and rate-huge regressions keep the same frames and change only the rate, to 0
  // and 0xF0000000.
  out.Regression("sample_fuzz", "rate-zero",
                 Support::SampleFile(format(Sys::Audio::kFormatPCM16, 1, 0), pcm_frames));
  out.Regression("sample_fuzz", "rate-huge",
                 Support::SampleFile(format(Sys::Audio::kFormatPCM16, 1, 0xF0000000u), pcm_frames));
}

using Support::ScriptLiteral;

// A definition of one set playing `samples`, with the set's and the definition's own fields.
ScriptLiteral sound_def(std::vector<ScriptLiteral> samples, std::vector<ScriptLiteral::Member> set,
                        std::vector<ScriptLiteral::Member> definition) {
  // Inserting at begin keeps Samples the first member of the set and Sequence the first member of
  // the definition, ahead of any fields the caller passes; Sequence is an array of exactly one
  // set.
  set.insert(set.begin(), {"Samples", ScriptLiteral::Array(std::move(samples))});
  definition.insert(definition.begin(),
                    {"Sequence", ScriptLiteral::Array({ScriptLiteral::Struct(std::move(set))})});
  return ScriptLiteral::Struct(std::move(definition));
}

// The assembler writes no NaN, so a placeholder number's bytes become a quiet NaN's.
constexpr float kNaNPlaceholder = 12345.5f;

// Takes the image by value and returns the patched copy. It matches the placeholder's big-endian
// bytes, the order AssembleScript writes when no order is given, and any four-byte run equal to
// them is replaced, not only the number fields.
Bytes8 with_nan_for_placeholder(Bytes8 image) {
  Bytes8 placeholder(4);
  Bytes8 nan(4);
  Bytes::StoreBEF32(placeholder.data(), kNaNPlaceholder);
  Bytes::StoreBEF32(nan.data(), std::numeric_limits<float>::quiet_NaN());
  // std::copy returns the position just past the four bytes it wrote, so the next search starts
  // after the swapped value. The NaN bytes differ from the placeholder's, so no match is found
  // twice.
  for (auto at = image.begin();
       (at = std::search(at, image.end(), placeholder.begin(), placeholder.end())) != image.end();)
    at = std::copy(nan.begin(), nan.end(), at);
  return image;
}

// Samples are named by the identifiers a, b and c. "hum" sets Loop in both places, as a Bool on
// the set and as an Int of 2 on the definition.
void sound_defs(const Out& out) {
  const auto a = ScriptLiteral::Ident("a");
  const auto b = ScriptLiteral::Ident("b");
  const auto c = ScriptLiteral::Ident("c");
  out.Seed("sound_def_fuzz", "one-shot",
           Support::AssembleScript(Support::ModuleDeclaring({{"click", sound_def({a}, {}, {})}})));
  out.Seed("sound_def_fuzz", "shuffled-pitched",
           Support::AssembleScript(Support::ModuleDeclaring(
               {{"steps", sound_def({a, b, c},
                                    {{"Play", ScriptLiteral::Int(2)},
                                     {"Shuffle", ScriptLiteral::Bool(true)},
                                     {"Pitch", ScriptLiteral::Number(1.5f)},
                                     {"PitchMod", ScriptLiteral::Number(0.25f)},
                                     {"Delay", ScriptLiteral::Int(20)}},
                                    {{"Volume", ScriptLiteral::Number(0.5f)},
                                     {"Priority", ScriptLiteral::Int(3)},
                                     {"Limit", ScriptLiteral::Int(1)}})},
                {"hum", sound_def({b}, {{"Loop", ScriptLiteral::Bool(true)}},
                                  {{"Loop", ScriptLiteral::Int(2)}})}})));
  // Pitch, PitchMod and Volume all hold the placeholder, so after the swap each of them reads as a
  // quiet NaN.
  const auto nan = ScriptLiteral::Number(kNaNPlaceholder);
  out.Regression("sound_def_fuzz", "nan-volume-pitch",
                 with_nan_for_placeholder(Support::AssembleScript(Support::ModuleDeclaring(
                     {{"odd", sound_def({a}, {{"Pitch", nan}, {"PitchMod", nan}},
                                        {{"Volume", nan}})}}))));
}

// A silent movie passes 0 for both sound arguments of SolidFrames; with sound it passes 1 and 192.
// Every frame has the same solid colour.
Support::MovieSpec movie_spec(uint32_t frames, bool sound) {
  Support::MovieSpec spec;
  spec.sound = sound;
  spec.frames = Support::SolidFrames(frames, {90, 120, 150, 255}, sound ? 1 : 0, sound ? 192 : 0);
  return spec;
}

void movies(const Out& out) {
  out.Seed("movie_fuzz", "silent", Support::WriteMovie(movie_spec(3, false)).bytes);
  out.Seed("movie_fuzz", "with-sound", Support::WriteMovie(movie_spec(3, true)).bytes);
  // The only seed written with frame_offsets turned off.
  Support::MovieSpec no_table = movie_spec(2, true);
  no_table.frame_offsets = false;
  out.Seed("movie_fuzz", "no-offset-table", Support::WriteMovie(no_table).bytes);
  // Played to its end, each play left the player's threads behind.
  out.Regression("movie_fuzz", "played-to-end", Support::WriteMovie(movie_spec(4, true)).bytes);
}

// The two entries, 5 bytes and 300 bytes, one of them in a subfolder, are written once as the
// default writer stores them and once with compression forced by kAlways.
void archives(const Out& out) {
  const std::vector<Support::WadEntry> entries = {
      {"a.txt", {'h', 'e', 'l', 'l', 'o'}},
      {"folder/b.bin", Bytes8(300, 0x5A)},
  };
  out.Seed("archive_fuzz", "two-files", Support::WadArchive(entries));
  Support::WadOptions packed;
  packed.compression = WadTool::ArchiveWriter::Compression::kAlways;
  out.Seed("archive_fuzz", "compressed", Support::WadArchive(entries, packed));
}

// Writes the least significant byte first, as WAV needs: the mono seed's RIFF size, 36 + 128 =
// 164, becomes A4 00 00 00.
void put32(Bytes8& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put16(Bytes8& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put_tag(Bytes8& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// A 16-bit PCM WAV of `frames` frames.
Bytes8 wav(uint16_t channels, uint32_t rate, uint32_t frames) {
  // Two bytes per 16-bit sample per channel: mono 64 frames gives 128 bytes, and stereo 32 frames
  // also gives 128.
  const uint32_t data_bytes = frames * channels * 2;
  Bytes8 out;
  put_tag(out, "RIFF");
  // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the fmt chunk
  // and 8 of the data chunk header make the 36, plus the data.
  put32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  // A 16-byte fmt chunk, then format tag 1, plain PCM.
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  // Byte rate is rate × channels × 2: 64000 for the mono seed and 176400 for the stereo one.
  put32(out, rate * channels * 2);
  put16(out, static_cast<uint16_t>(channels * 2));
  put16(out, 16);
  put_tag(out, "data");
  put32(out, data_bytes);
  // i * 13 truncated to 8 bits, so the data is neither silent nor a constant byte.
  for (uint32_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<uint8_t>(i * 13));
  return out;
}

// The qelasm seeds are the raw text of the same two sources the script image seeds assemble.
void tool_inputs(const Out& out) {
  out.Seed("wav_fuzz", "mono", wav(1, 32000, 64));
  out.Seed("wav_fuzz", "stereo", wav(2, 44100, 32));
  const std::string module(kModule);
  const std::string expression(kExpression);
  out.Seed("qelasm_fuzz", "module", Bytes8(module.begin(), module.end()));
  out.Seed("qelasm_fuzz", "expression", Bytes8(expression.begin(), expression.end()));
}

Math::Vector at(float x, float y, float z) { return Math::Vector(x, y, z, 1.0f); }

// A model of two objects, with and without its collision file: a skinned mesh with colours
// and a palette, and an object merging a mesh found by name and its volume into the first,
// which the collision block names.
void models(const Out& out) {
  Support::CollisionBlock list;
  list.name = 0x11111111;
  list.faces = {Support::CollisionFace(at(0, 0, 0), at(4, 0, 0), at(0, 4, 0), 0, 1)};
  Support::CollisionWriter collision;
  collision.Block(list).Extra(0x33333333, 0xAB);
  Support::MaterialDesc material;
  material.checksum = 0x500;
  material.name_checksum = 0x501;
  GfxTool::ModelObjectDesc wheel = Support::ModelObject(0x11111111);
  // The skinned mesh names the material by its checksum 0x500; the body's by-name mesh names it by
  // its name checksum 0x501.
  GfxTool::ModelMeshDesc skinned = Support::ModelMesh(0x500, 0x04A, 4);
  skinned.skinning = 1;
  skinned.uv_sets = 2;
  skinned.palette = {{2, {0, 1, 0, 0}, {0.5f, 0.5f, 0.0f, 0.0f}}, {}};
  skinned.draws[0].palette_entries = {0, 1, 1};
  wheel.meshes = {skinned};
  GfxTool::ModelObjectDesc body = Support::ModelObject(0x22222222, 0.0f);
  body.meshes = {Support::ModelMesh(0x501, GfxTool::kModelMeshFlagByName | 0x808, 5)};
  body.merge_target = 0x11111111;
  body.volume = GfxTool::ModelVolumeDesc{3, 1, 3};
  // The input is a 4-byte big-endian size of the model file, then the model, then, in the second
  // seed only, the collision file. The size prefix marks where the model ends.
  const Bytes8 model = Support::ModelFile({material}, {wheel, body});
  Bytes8 input(4);
  Bytes::StoreBE32(input.data(), static_cast<uint32_t>(model.size()));
  input.insert(input.end(), model.begin(), model.end());
  const Bytes8 with_collision = collision.Build();
  out.Seed("model_fuzz", "no-collision", input);
  // Appending reuses the first seed's bytes, so the two seeds share their first 4 + model-size
  // bytes.
  input.insert(input.end(), with_collision.begin(), with_collision.end());
  out.Seed("model_fuzz", "two-objects-with-collision", input);
}

// The list block repeats the one in models; the second block is a BSP tree over a unit cube's
// faces, with its nodes built by the support code.
void geometry(const Out& out) {
  Support::CollisionBlock list;
  list.name = 0x11111111;
  list.faces = {Support::CollisionFace(at(0, 0, 0), at(4, 0, 0), at(0, 4, 0), 0, 1)};
  Support::CollisionBlock tree;
  tree.name = 0x22222222;
  tree.type = Gfx::ColObject::kBspTree;
  tree.faces = Support::CollisionCube(1.0f);
  tree.nodes = Support::BuildCollisionTree(tree.faces, 2);
  tree.fill_words = 3;
  Support::CollisionWriter collision;
  collision.Block(list).Block(tree).Extra(0x33333333, 0xAB);
  out.Seed("collision_fuzz", "list-and-tree", collision.Build());


  // The second skeleton file adds one more hierarchy, of a single entry and no second member list.
  const Support::SkeletonHierarchyDesc body{
      0x100, {{0x200, {0, 1}}}, {{0x1, 0, 0, -1}, {0x2, 0x1, 0, 2}, {0x3, 0x1, 0, 1}}};
  out.Seed("skeleton_fuzz", "one-hierarchy", Support::WriteSkeleton({body}));
  out.Seed("skeleton_fuzz", "two-hierarchies",
           Support::WriteSkeleton({body, {0x101, {}, {{0x4, 0, 0, -1}}}}));

  Support::AnimBoneDesc moving;
  moving.rotations = {{0, 0, 0, 0, 1}, {500, 0, 0.7071f, 0, 0.7071f}};
  moving.translations = {{0, 0, 0, 0}, {500, 1, 2, 3}};
  moving.scales = {{0, 1, 1, 1}};
  Support::AnimBoneDesc packed = Support::StillBone(1, 2, 3);
  packed.packed_rotations = {{0, 0, 0, 0, 127}, {250, 0, 90, 0, 90}};
  out.Seed("anim_fuzz", "three-bones",
           Support::WriteAnim({1000, {Support::StillBone(), moving, packed}}));
}

// 2 * 4096 int16 values, i * 37 wrapping at 16 bits, which the stereo formats take as 4096 frames.
void streams(const Out& out) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 2 * 4096; ++i) samples.push_back(static_cast<int16_t>(i * 37));
  // The first byte picks the format: 0 stereo 16-bit PCM at 32 kHz (bits 2 and 3 of the
  // choice say channels and rate), 2 ADPCM.
  const std::pair<uint8_t, int> choices[] = {{0x04, Sys::Audio::kFormatPCM16},
                                             {0x06, Sys::Audio::kFormatKzaAdpcm}};
  // Both seeds are stereo at 32000; only the choice byte, the format type and the file name
  // differ.
  for (const auto& [choice, type] : choices) {
    Sys::Audio::Format f = format(type, 2, 32000);
    Bytes8 bytes{choice};
    const Bytes8 file = Support::StreamFile(f, samples);
    bytes.insert(bytes.end(), file.begin(), file.end());
    out.Seed("stream_fuzz", type == Sys::Audio::kFormatPCM16 ? "pcm16" : "adpcm", bytes);
  }
}

Bytes8 text_bytes(const std::string& text) { return Bytes8(text.begin(), text.end()); }

// Discards the motion library's printed output while the classifier is trained.
int quiet(const char* /*format*/, va_list /*args*/) { return 0; }
// A request of zero bytes becomes one byte, so every successful call, even for zero bytes, yields
// a distinct non-null block.
void* allocate(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void release(void* block) { std::free(block); }

// A motion of `count` samples swinging along x by `step`.
GestureTool::Samples swing(float step, int count) {
  GestureTool::Samples samples;
  // x is step × (i % 12): for step 0.2 and 40 samples it climbs 0, 0.2 … 2.2 three full times and
  // then four more samples; y is always 0 and z is always 1.
  for (int i = 0; i < count; ++i) samples.push_back({step * static_cast<float>(i % 12), 0.0f, 1.0f});
  return samples;
}

// A classifier of two classes, trained as gesturetrain trains one and written as it writes it.
Bytes8 classifier_file() {
  // The print hook and the memory callbacks are set before any builder exists. The inner scope
  // ends the builder and the classifier before lmClose.
  ZiDivu::ikVPrintF = &quiet;
  lmOpenMemoryCallback(&allocate, &release);
  Bytes8 bytes;
  {
    lm::classifierBuilder builder(lm::classifierBuilder::scoreBySteps);
    const int16_t up = builder.addClass("up");
    const int16_t down = builder.addClass("down");
    for (int i = 0; i < 3; ++i) {
      // Three examples per class, with steps 0.2, 0.22 and 0.24 against their mirror images −0.2,
      // −0.22 and −0.24.
      GestureTool::TeachExample(builder, up, 0, swing(0.2f + 0.02f * static_cast<float>(i), 40));
      GestureTool::TeachExample(builder, down, 0, swing(-0.2f - 0.02f * static_cast<float>(i), 40));
    }
    lm::gaussianXMotionClassifier* classifier = builder.build();
    lm::serial file(0);
    // If build gives no classifier or serialize fails, bytes stays empty and the seed written is
    // an empty file.
    if (classifier != nullptr && file.serialize(classifier, "seed.lmc"))
      bytes.assign(file.getBuffer(), file.getBuffer() + file.getSerialSize());
    ZiDivu::heapDelete(classifier);
  }
  lmClose();
  return bytes;
}

void motion_inputs(const Out& out) {
  out.Seed("classifier_fuzz", "two-classes", classifier_file());
  // The blank line in the text separates the two motions, one swinging towards +x and one towards
  // −x.
  out.Seed("gesture_script_fuzz", "two-motions",
           text_bytes("# a swing\n0 0 1\n0.5 0 1\n1 0.2 0.9\n0.5 0 1\n0 0 1\n\n"
                      "0 0 1\n-0.5 0 1\n-1 -0.2 0.9\n-0.5 0 1\n0 0 1\n"));
  out.Seed("pad_script_fuzz", "session",
           text_bytes("0 0 connect nunchuk\n0-3 0 sample buttons=a,b acc=0,0.5,1 pointer=0.1,0.2 "
                      "dist=1.5 stick=0.5,-0.5 nacc=0,1,0\n2 1 connect\n4 0 disconnect\n"));
}

void graphics(const Out& out) {
  out.Seed("image_fuzz", "true-colour", GfxTool::WriteImageHeader(Fuzz::GfxHarness::SeedImage(1).header));
  out.Seed("texture_fuzz", "still-and-flip-book", Fuzz::GfxHarness::SeedTextureFile());
  // Characters 'A' to 'D' are four glyphs, matching the four entries each of left and right; the
  // two kerning pairs are A–B and B–C.
  GfxTool::FontMetrics metrics = Support::TestFontMetrics(10);
  metrics.tail = GfxTool::FontMetrics::Tail::Ver2;
  metrics.first = 'A';
  metrics.last = 'D';
  metrics.left = {1, 2, 3, 4};
  metrics.right = {1, 2, 3, 4};
  metrics.pairs = {{'A', 'B', 1}, {'B', 'C', 2}};
  out.Seed("font_fuzz", "kerned-ver2", GfxTool::WriteFontMetrics(metrics));
  out.Seed("string_file_fuzz", "three-strings",
           Support::StringFile({{1, "one"}, {0x12345678, "a longer text"}, {0xFFFFFFFF, ""}}));
}

// The name checksum is always one above the checksum: 0x200 gives 0x201.
Support::MaterialDesc material(uint32_t checksum) {
  Support::MaterialDesc desc;
  desc.checksum = checksum;
  desc.name_checksum = checksum + 1;
  return desc;
}

void materials(const Out& out) {
  out.Seed("material_lib_fuzz", "plain", Support::WriteMaterialBlock({material(0x100)}));

  // The only pass uses the flip-book texture and three UV animation tracks; the WaveFreqV track
  // holds a single key.
  Support::MaterialDesc animated = material(0x200);
  Support::MaterialPassDesc& moving = animated.passes[0];
  moving.texture_checksum = Fuzz::GfxHarness::kFlipBookTexture;
  moving.has_uv_anim = 1;
  moving.tracks[Gfx::UVAnimParams::ScrollU] = {{0, 0.5f}, {100, 1.0f}};
  moving.tracks[Gfx::UVAnimParams::WaveFreqV] = {{0, 2.0f}};
  moving.tracks[Gfx::UVAnimParams::WaveAmpV] = {{50, 0.25f}, {150, 0.5f}};
  out.Seed("material_lib_fuzz", "animated-textured", Support::WriteMaterialBlock({animated}));

  // Two passes: the still texture blended in mode 1, then the flip-book in mode 3 with a fixed
  // factor of 0x80.
  Support::MaterialDesc blended = material(0x300);
  blended.num_passes = 2;
  blended.passes[0].texture_checksum = Fuzz::GfxHarness::kStillTexture;
  blended.passes[0].blend_mode = 1;
  blended.passes[1].texture_checksum = Fuzz::GfxHarness::kFlipBookTexture;
  blended.passes[1].blend_mode = 3;
  blended.passes[1].blend_factor_source = 2;
  blended.passes[1].fixed_blend_factor = 0x80;
  out.Seed("material_lib_fuzz", "two-blended-passes", Support::WriteMaterialBlock({blended}));
}

// Every tile gets x position 2.0 and y scale 0.5; its kind is stored as the CRC of `kind`, and the
// "plain" and "w2" tiles keep the default.
Support::TerrainTile tile(const char* name, const char* kind = "") {
  Support::TerrainTile made{name, {}, Crc::GenerateCRCFromString(kind)};
  made.placement.position[0] = 2.0f;
  made.placement.scale[1] = 0.5f;
  return made;
}

// Three files: tile sets only, geometry only, and both together; only the last sets a nonzero
// first field, 0x12345678.
void terrain(const Out& out) {
  const std::vector<Support::TerrainTileSet> sets = {
      {"floor", "tile01", "a", {tile("plain"), tile("faded", "fade"), tile("tilted", "tilt")}},
      {"wall", "brick", "b", {tile("w1", "tilt"), tile("w2")}}};
  // Flags: 1 hidden, 2 dynamic.
  const std::vector<Support::TerrainGeometry> geometry = {
      {"counter", {}, 1}, {"door", {}, 2}, {"fan", {}, 3}, {"wall", {}, 0}};
  out.Seed("terrain_fuzz", "tile-sets", Support::TerrainFile({0, sets, {}}));
  out.Seed("terrain_fuzz", "geometry", Support::TerrainFile({0, {}, geometry}));
  out.Seed("terrain_fuzz", "tiles-and-geometry", Support::TerrainFile({0x12345678, sets, geometry}));
}

// Only x and z are set; y and every other field keep NavNode's defaults.
Support::NavNode nav_node(float x, float z, std::vector<Support::NavNodeLink> links = {}) {
  Support::NavNode node;
  node.position[0] = x;
  node.position[2] = z;
  node.links = std::move(links);
  return node;
}

// The room's position is its x centre at z 5; its bounds span min_x to max_x, and the y and z
// maxima are 4 and 10. For nav_room(20, 30), x is (20 + 30) × 0.5 = 25, which is also the x that
// nav_fuzz searches towards when this is the last room.
Support::NavRoom nav_room(float min_x, float max_x, std::vector<Support::NavNode> nodes,
                          std::vector<Support::NavRoomLink> room_links = {}) {
  Support::NavRoom room;
  room.position[0] = (min_x + max_x) * 0.5f;
  room.position[2] = 5.0f;
  room.min[0] = min_x;
  room.max[0] = max_x;
  room.max[1] = 4.0f;
  room.max[2] = 10.0f;
  room.nodes = std::move(nodes);
  room.room_links = std::move(room_links);
  return room;
}

// The no-rooms seed takes nav_fuzz's early return for an empty graph. The three rooms sit side by
// side along x at 0–10, 10–20 and 20–30, with each node's x inside its room.
void navigation(const Out& out) {
  out.Seed("nav_fuzz", "no-rooms", Support::NavFile({}));
  Support::NavGraph one;
  one.rooms = {nav_room(0, 10, {nav_node(1, 5, {{1, 1.0f}, {2, 4.0f}}), nav_node(5, 5, {{2, 1.0f}}), nav_node(9, 5)})};
  out.Seed("nav_fuzz", "one-room", Support::NavFile(one));
  Support::NavGraph three;
  three.header = 0x00010002;
  three.rooms = {nav_room(0, 10, {nav_node(1, 5, {{1, 1.0f}}), nav_node(9, 5), nav_node(5, 9)},
                          {{1, 2.0f, 2, 0}, {1, 2.0f, 1, 0}}),
                 nav_room(10, 20, {nav_node(11, 5, {{1, 1.0f}}), nav_node(19, 5, {{0, 1.0f}})}, {{2, 2.0f, 1, 0}}),
                 nav_room(20, 30, {nav_node(21, 5)}, {{1, 2.0f, 0, 1}})};
  out.Seed("nav_fuzz", "three-rooms", Support::NavFile(three));
}

}  // namespace

// Anything but exactly one argument returns 2 with the usage line. Otherwise every group is
// written into the one folder and the run returns 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds OUT\n");
    return 2;
  }
  const Out out(argv[1]);
  script_images(out);
  samples(out);
  sound_defs(out);
  movies(out);
  archives(out);
  tool_inputs(out);
  geometry(out);
  models(out);
  streams(out);
  motion_inputs(out);
  graphics(out);
  materials(out);
  terrain(out);
  navigation(out);
  return 0;
}
