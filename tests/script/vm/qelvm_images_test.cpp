/*
 * Tests how script images are loaded into the machine and refused when bad. LoadImage works on a
 * copy of the bytes or on a file, and MakeImage adopts the caller's buffer in place. Each test
 * assembles script text through the Support helpers or QelTool writers and loads it into a fresh
 * VmImageMachine. It then checks the stored contents, the accessors, the reported errors and the
 * machine's counts of images, index maps, fixed blocks and interned references. The byte-level
 * tests rely on the layout shown here: an 8-byte container prefix followed by the image block.
 */
#include "script/vm/qelvm_images.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/support/byte_builder.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_image_machine.h"
#include "tools/lib/qel_image_writer.h"

namespace {

using Bytes::Order;
using Qel::ImageHandle;

// A module with a CRC, two variables, a private f with a line range and two parameters, an inner
// function nested in f, and a native g. f's pushes put one constant each into the string, data64
// and data32 tables.
constexpr const char* kModule = R"(
.module "scripts/sample.q"
.crc 0x1234ABCD
.var counter 7 9
.var limit
.function f private lines 2:1 4:3
.param a const
.param b
  push_str "hello"
  push_int_i 5000000000
  push_num_i 2.5
  drop
  drop
  return
  .function inner
    push_nil
    return
  .end
.end
.function g native
.end
)";

// An expression image with an explicit stack size of 7 and no functions.
constexpr const char* kExpression = R"(
.expression
.stack 7
  push_int 1
  push_ident 'x'
  return
)";

class Images : public ::testing::Test {
 protected:
  // LoadImage reads the vector's bytes and leaves the vector itself as it was, so callers keep
  // their buffer.
  ImageHandle load(const std::vector<uint8_t>& bytes) {
    return machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  std::vector<std::string> errors() const { return machine_.Errors(); }
  // Answers an empty string when nothing was reported, so a failure message can be streamed
  // without indexing an empty list.
  std::string last_error() const { return errors().empty() ? "" : errors().back(); }
  // Reads Size bytes starting at the loaded block's header. That is the image in host order after
  // any conversion, without the 8-byte container prefix.
  static std::vector<uint8_t> bytes_of(const ImageHandle& image) {
    const auto* header = static_cast<const Qelvm::ImageObject*>(image.Get())->Header();
    return {header, header + image->Size()};
  }

  Support::VmImageMachine machine_;
};

// Endian reports the order the bytes arrived in, 1 for big and 0 for little. The stored block
// equals the little-endian block in both cases, which is the host order these assertions assume.
// 5000000000 does not fit in 32 bits, so it lands in data64 slot 0. 2.5 is stored as float bits in
// data32 slot 0, and function index 1 is f because index 0 is the body.
TEST_F(Images, BothByteOrdersLoadToIdenticalContents) {
  const QelTool::Image model = Support::AssembleScriptModel(kModule);
  const ImageHandle big = load(QelTool::WriteImage(model, Order::Big));
  const ImageHandle little = load(QelTool::WriteImage(model, Order::Little));
  ASSERT_TRUE(big && little) << last_error();
  EXPECT_EQ(big->Endian(), 1);
  EXPECT_EQ(little->Endian(), 0);
  EXPECT_EQ(bytes_of(big), bytes_of(little));
  EXPECT_EQ(bytes_of(little), QelTool::WriteImageBlock(model, Order::Little));
  for (const ImageHandle* image : {&big, &little}) {
    const Qel::ImageInterface& i = *image->Get();
    EXPECT_TRUE(i.IsModuleImage());
    EXPECT_EQ(i.SourceCRC(), 0x1234ABCDu);
    EXPECT_EQ(i.Version(), 0.35f);
    EXPECT_STREQ(i.SourcePath(), "scripts/sample.q");
    EXPECT_EQ(i.NumData64(), 1);
    EXPECT_EQ(i.GetData64(0), 5000000000ull);
    EXPECT_EQ(i.GetData32(0), std::bit_cast<uint32_t>(2.5f));
    EXPECT_STREQ(i.GetString(0), "hello");
    EXPECT_STREQ(i.GetFunctionName(1), "f");
  }
}

// MakeImage rewrites the caller's buffer: afterwards, bytes from offset 8 onward equal the
// little-endian block. Adopting the same buffer again therefore finds host order and reports
// Endian 0.
TEST_F(Images, AForeignImageIsConvertedInPlaceExactlyOnce) {
  std::vector<uint8_t> buffer = Support::AssembleScript(kExpression, Order::Big);
  const std::vector<uint8_t> little =
      QelTool::WriteImageBlock(Support::AssembleScriptModel(kExpression), Order::Little);
  const ImageHandle image =
      machine_.Images().MakeImage(buffer.data(), static_cast<uint32_t>(buffer.size()));
  ASSERT_TRUE(image) << last_error();
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.end()), little);
  EXPECT_EQ(image->MaxStackCells(), 7);
  EXPECT_EQ(image->Endian(), 1);

  // Adopted again, the buffer is in host order and stays as it is.
  const ImageHandle again =
      machine_.Images().MakeImage(buffer.data(), static_cast<uint32_t>(buffer.size()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Endian(), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.end()), little);
  EXPECT_EQ(again->MaxStackCells(), 7);

  // A host-order buffer is never touched, and a loaded copy leaves its source alone.
  std::vector<uint8_t> host = Support::AssembleScript(kExpression, Order::Little);
  const std::vector<uint8_t> before = host;
  ASSERT_TRUE(machine_.Images().MakeImage(host.data(), static_cast<uint32_t>(host.size())));
  EXPECT_EQ(host, before);
  const std::vector<uint8_t> foreign = Support::AssembleScript(kExpression, Order::Big);
  const std::vector<uint8_t> kept = foreign;
  ASSERT_TRUE(load(foreign));
  EXPECT_EQ(foreign, kept);
}

// One header case: a 32-bit value written over a single field, and the error the loader must
// report for it.
struct Refusal {
  // Label shown through SCOPED_TRACE when a case fails.
  const char* what;
  uint32_t at;  // container offset patched, in the container's order
  uint32_t value;
  // Expected text of the last reported error.
  const char* message;
};

class ImageRefusals : public Images, public ::testing::WithParamInterface<Refusal> {};

// Every case runs in both byte orders, through both LoadImage and MakeImage. ClearReports before
// each call makes last_error belong to that call. The in-place buffer must compare equal
// afterwards. After FlushAll, no image and no fixed block may remain.
TEST_P(ImageRefusals, NameTheFaultAndKeepNothing) {
  const Refusal& r = GetParam();
  for (Order order : {Order::Big, Order::Little}) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> bytes = Support::AssembleScript(kExpression, order);
    // The patch is written in the container's own order, so the loader reads exactly r.value.
    Bytes::Store32(bytes.data() + r.at, r.value, order);
    machine_.ClearReports();
    EXPECT_FALSE(load(bytes));
    EXPECT_EQ(last_error(), r.message);
    machine_.ClearReports();
    std::vector<uint8_t> in_place = bytes;
    EXPECT_FALSE(
        machine_.Images().MakeImage(in_place.data(), static_cast<uint32_t>(in_place.size())));
    EXPECT_EQ(in_place, bytes);
  }
  machine_.FlushAll();
  EXPECT_EQ(machine_.Images().Count(), 0);
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
}

// Container offsets 16, 12 and 20 hold the version, size and type. The version case changes only
// the lowest bit of 0.35f's float bits.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImageRefusals,
    ::testing::Values(Refusal{"one bit off the version", 16, std::bit_cast<uint32_t>(0.35f) + 1,
                              "Qel image is an incompatible version."},
                      Refusal{"a size of 43", 12, 43, "Bad image header. Size is too small."},
                      Refusal{"an image type of 2", 20, 2, "unknown image type"}));

// Byte 0 belongs to the container and byte 8 to the image. Note that LoadImage and MakeImage word
// the same container fault differently.
TEST_F(Images, RefusalsOfTheContainerAndTheFile) {
  std::vector<uint8_t> bytes = Support::AssembleScript(kExpression);
  std::vector<uint8_t> bad_super = bytes;
  bad_super[0] = 'X';
  EXPECT_FALSE(load(bad_super));
  EXPECT_EQ(last_error(), "not a valid image file format");
  EXPECT_FALSE(
      machine_.Images().MakeImage(bad_super.data(), static_cast<uint32_t>(bad_super.size())));
  EXPECT_EQ(last_error(), "not a valid image format");
  std::vector<uint8_t> bad_magic = bytes;
  bad_magic[8] = 'X';
  EXPECT_FALSE(load(bad_magic));
  EXPECT_EQ(last_error(), "not a valid image file format");

  // The container must lie in the bytes handed over.
  EXPECT_FALSE(machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size() - 1)));
  EXPECT_EQ(last_error(), "not a valid image file format");

  // Through a file: a short header, a short body; the position goes back each time.
  for (size_t cut : {size_t{5}, size_t{30}, bytes.size() - 1}) {
    // Built by the byte writer: a vector grown or copied into here draws false bounds
    // warnings from g++ 12 at -O2.
    const std::vector<uint8_t> file =
        Support::ByteBuilder().Pad(20, 0xAA).Raw(bytes.data(), cut).Take();
    machine_.Files().AddFile("cut.o", file);
    VUR::Handle<VUR::FileInterface> handle = machine_.Files().Open("cut.o", 0);
    handle->Seek(20, VUR::SeekStart);
    EXPECT_FALSE(machine_.Images().LoadImage(handle));
    EXPECT_EQ(last_error(),
              cut < 52 ? "Error trying to read image." : "Read error while loading image file.");
    EXPECT_EQ(handle->Position(), 20);
  }
  EXPECT_FALSE(machine_.Images().LoadImage(VUR::Handle<VUR::FileInterface>()));
  EXPECT_EQ(last_error(), "NULL VUR::File pointer passed to Qel::Machine::LoadImage");
  machine_.FlushAll();
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
}

TEST_F(Images, LoadByNameOpensForReading) {
  machine_.Files().AddFile("scripts/e.o", Support::AssembleScript(kExpression));
  EXPECT_TRUE(machine_.Images().LoadImage("scripts/e.o"));
  // The mode the loader passed to Open, compared against the recorded value.
  EXPECT_EQ(machine_.OpenModes().back(), 645u);
  EXPECT_FALSE(machine_.Images().LoadImage("scripts/missing.o"));
  EXPECT_EQ(last_error(), "Unable to open image 'scripts/missing.o' for loading.");
  EXPECT_FALSE(machine_.Images().LoadImage(""));
  EXPECT_EQ(last_error(), "No filename passed to Qel::Machine::LoadImage");
}

TEST_F(Images, NothingLoadsBeforeTheMachineIsInitialised) {
  // With the machine not ready, each entry point makes one ready check, recorded under its name in
  // call order, and no image enters the bank.
  machine_.ready = false;
  std::vector<uint8_t> bytes = Support::AssembleScript(kExpression);
  EXPECT_FALSE(load(bytes));
  EXPECT_FALSE(machine_.Images().MakeImage(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_FALSE(machine_.Infos().LoadImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(machine_.ReadyChecks(),
            (std::vector<std::string>{"LoadImage", "MakeImage", "LoadImageInfo"}));
  EXPECT_EQ(machine_.Images().Count(), 0);
}

// An .ident and a .string without text occupy index 0 and map to 0, the absent value. 'x' at ident
// index 1 is interned normally, and no error is reported.
TEST_F(Images, EntriesWithoutTextLoadAsAbsent) {
  const ImageHandle image =
      load(Support::AssembleScript(".ident\n.string\n.ident 'x'\n push_ident #0\n"));
  ASSERT_TRUE(image) << last_error();
  const Qelvm::IndexMapObject& map =
      *static_cast<Qelvm::ImageObject*>(image.Get())->IndexMap().Get();
  EXPECT_EQ(map.GetIdent(0), 0u);
  EXPECT_EQ(map.GetString(0), 0u);
  EXPECT_EQ(map.GetIdent(1), machine_.FindIdent("x"));
  EXPECT_TRUE(errors().empty());
}

TEST_F(Images, AccessorsReadEveryTable) {
  const ImageHandle image = load(Support::AssembleScript(kModule));
  ASSERT_TRUE(image) << last_error();
  EXPECT_EQ(image->NumFunctions(), 4);
  EXPECT_STREQ(image->GetFunctionName(0), "<body>");
  EXPECT_STREQ(image->GetFunctionName(4), "???");
  EXPECT_STREQ(image->GetFunctionName(-1), "???");

  Qel::FunctionImage f;
  ASSERT_TRUE(image->GetFunctionImage(1, f));
  EXPECT_EQ(f.Index(), 1);
  EXPECT_TRUE(f.IsPrivate());
  EXPECT_FALSE(f.IsNative());
  EXPECT_EQ(f.NumChildFunctions(), 1);
  // Start line comes from 2:1 and end column from 4:3 of the lines directive.
  EXPECT_EQ(f.SourceStartLine(), 2);
  EXPECT_EQ(f.SourceEndColumn(), 3);
  EXPECT_EQ(f.NumParams(), 2);
  EXPECT_STREQ(f.ParamName(0), "a");
  EXPECT_TRUE(f.ParamConst(0));
  EXPECT_FALSE(f.ParamConst(1));
  // Parameter indexes outside 0..1 answer an empty name and false for const.
  EXPECT_STREQ(f.ParamName(2), "");
  EXPECT_FALSE(f.ParamConst(-1));
  EXPECT_EQ(f.MaxStackCells(), 3);
  Qel::FunctionImage parent;
  // f is declared at top level, so it has no parent function.
  EXPECT_FALSE(f.GetParentFunctionImage(parent));
  Qel::CodeImage code;
  ASSERT_TRUE(f.GetBodyCodeImage(code));
  EXPECT_EQ(code.Size(), 9u);

  Qel::FunctionImage inner;
  ASSERT_TRUE(image->GetFunctionImage(2, inner));
  ASSERT_TRUE(inner.GetParentFunctionImage(parent));
  EXPECT_EQ(parent.Index(), 1);
  Qel::FunctionImage g;
  ASSERT_TRUE(image->GetFunctionImage(3, g));
  EXPECT_TRUE(g.IsNative());
  EXPECT_FALSE(g.GetBodyCodeImage(code));

  // By logical address: the code's first and last bytes, and nothing in the header.
  ASSERT_TRUE(f.GetBodyCodeImage(code));
  uint32_t first;
  // first is the logical address of f's code, the base for the lookups below.
  ASSERT_TRUE(image->GetLAddress(code.Address(), first));
  Qel::FunctionImage found;
  uint32_t offset = 99;
  // With nine code bytes, first+8 is the last one, so the offset into f is 8. first+9 lies beyond
  // f's code.
  ASSERT_TRUE(image->GetFunctionImage(first + 8, found, offset));
  EXPECT_EQ(found.Index(), 1);
  EXPECT_EQ(offset, 8u);
  EXPECT_FALSE(image->GetFunctionImage(first + 9, found, offset) && found.Index() == 1);
  // Logical address 20 falls inside the header, where no function record lies.
  EXPECT_FALSE(image->GetFunctionImage(20u, found, offset));
  const void* address;
  EXPECT_TRUE(image->GetAddress(first, address));
  EXPECT_EQ(address, code.Address());
  // Size is one past the last byte, so it has no address.
  EXPECT_FALSE(image->GetAddress(static_cast<uint32_t>(image->Size()), address));

  EXPECT_EQ(image->NumVars(), 2);
  EXPECT_STREQ(image->GetVarName(0), "counter");
  EXPECT_STREQ(image->GetVarName(2), "???");
  Qel::CodeImage none;
  // A module without top-level code has no code image and a stack size of 0.
  EXPECT_FALSE(image->GetCodeImage(none));
  EXPECT_EQ(image->MaxStackCells(), 0);
  // kModule has one string and one data32 constant, so index 1 answers null and 0.
  EXPECT_EQ(image->GetString(1), nullptr);
  EXPECT_EQ(image->GetData32(1), 0u);

  // Empty views answer the values of a missing record.
  const Qel::FunctionImage empty;
  EXPECT_EQ(empty.Index(), -1);
  EXPECT_EQ(empty.NameIdentIndex(), -1);
  EXPECT_EQ(empty.SourceStartLine(), -1);
  EXPECT_EQ(empty.MaxLocals(), 0);
  EXPECT_STREQ(empty.Name(), "<no name>");
  EXPECT_STREQ(empty.ParamName(0), "");
  EXPECT_EQ(Qel::CodeImage().Size(), 0u);
  EXPECT_EQ(Qel::VarImage().Name(), nullptr);
}

TEST_F(Images, AnExpressionImageHasCodeAndNoFunctions) {
  const ImageHandle image = load(Support::AssembleScript(kExpression));
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->IsExpressionImage());
  EXPECT_EQ(image->NumFunctions(), 0);
  EXPECT_STREQ(image->SourcePath(), "");
  Qel::CodeImage code;
  ASSERT_TRUE(image->GetCodeImage(code));
  EXPECT_EQ(code.Size(), 5u);
  // Compares the first opcode byte exactly as the assembler wrote it.
  EXPECT_EQ(code.Address()[0], static_cast<signed char>(0x96));
}

// New images go to the front of the bank's list. An image is flushed only once no handle holds it,
// and its index map sits in a bank of its own.
TEST_F(Images, TheBankListsNewestFirstAndFlushesWhatNobodyHolds) {
  ImageHandle first = load(Support::AssembleScript(kExpression));
  ImageHandle second = load(Support::AssembleScript(kModule));
  EXPECT_EQ(machine_.Images().FirstImage().Get(), second.Get());
  EXPECT_EQ(second->Next().Get(), first.Get());
  EXPECT_EQ(first->Prev().Get(), second.Get());
  EXPECT_FALSE(first->Next());
  EXPECT_EQ(machine_.FlushAll(), 0);
  // Releasing first lets Images().Flush free it, but its map stays until IndexMaps().Flush.
  // Unlinking first also clears second's Next.
  first.Release();
  EXPECT_EQ(machine_.Images().Flush(), 1);
  EXPECT_EQ(machine_.IndexMaps().Flush(), 1);
  EXPECT_FALSE(second->Next());
  second.Release();
  machine_.FlushAll();
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
  EXPECT_EQ(machine_.InternedReferences(), 0);
}

constexpr const char* kWithInfo = R"(
.expression
.info "e.q"
.source "1 + 2"
  .line 1
  push_int 1
  return
)";

// At debug level 0 the info is skipped even though the bytes carry it. At level 1 it loads with a
// back-reference to its image, through MakeImage as well.
TEST_F(Images, InfoLoadsOnlyAboveDebugLevelZero) {
  const std::vector<uint8_t> bytes = Support::AssembleScript(kWithInfo);
  const ImageHandle plain = load(bytes);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->Info());
  EXPECT_EQ(machine_.Infos().Count(), 0);

  machine_.debug_level = 1;
  const ImageHandle debug = load(bytes);
  ASSERT_TRUE(debug);
  ASSERT_TRUE(debug->Info());
  EXPECT_STREQ(debug->Info()->SourceFileName(), "e.q");
  EXPECT_EQ(static_cast<Qelvm::ImageInfoObject*>(debug->Info().Get())->Image(), debug.Get());

  std::vector<uint8_t> in_place = bytes;
  const ImageHandle adopted =
      machine_.Images().MakeImage(in_place.data(), static_cast<uint32_t>(in_place.size()));
  ASSERT_TRUE(adopted && adopted->Info());
  EXPECT_STREQ(adopted->Info()->GetSourceLine(1), "1 + 2");
}

// An info block that fails to load does not fail its image. The info stays null, the error is
// reported, and the file is left where the info would begin.
TEST_F(Images, AFaultyInfoFailsSoftlyAndPutsTheFileBack) {
  machine_.debug_level = 1;
  std::vector<uint8_t> image = Support::AssembleScript(kExpression);
  // AssembleScript writes big-endian by default, so the image size is read with LoadBE32 at
  // container offset 12.
  const uint32_t image_size = Bytes::LoadBE32(image.data() + 12);

  // The container claims one byte more than the image: the loader looks for info there.
  std::vector<uint8_t> longer = image;
  // Container offset 4 holds the container's length, here raised past the image by the one
  // appended byte.
  Bytes::StoreBE32(longer.data() + 4, static_cast<uint32_t>(image.size() + 1));
  longer.push_back(0);
  machine_.Files().AddFile("longer.o", longer);
  VUR::Handle<VUR::FileInterface> file = machine_.Files().Open("longer.o", 0);
  const ImageHandle loaded = machine_.Images().LoadImage(file);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->Info());
  EXPECT_EQ(last_error(), "Error trying to read image info.");
  EXPECT_EQ(file->Position(), static_cast<int>(8 + image_size));

  // An info block one byte longer than its bytes.
  std::vector<uint8_t> with_info = Support::AssembleScript(kWithInfo);
  // The info block begins right after the image, at 8 plus image_size. Its own size field sits 12
  // bytes into it.
  const uint32_t at = 8 + Bytes::LoadBE32(with_info.data() + 12);
  Bytes::StoreBE32(with_info.data() + at + 12, Bytes::LoadBE32(with_info.data() + at + 12) + 1);
  machine_.Files().AddFile("info.o", with_info);
  file = machine_.Files().Open("info.o", 0);
  const ImageHandle soft = machine_.Images().LoadImage(file);
  ASSERT_TRUE(soft);
  EXPECT_FALSE(soft->Info());
  EXPECT_EQ(last_error(), "Read error while loading image info file.");
  EXPECT_EQ(file->Position(), static_cast<int>(at));
}

TEST_F(Images, SetInfoMovesTheBackReference) {
  machine_.debug_level = 1;
  const ImageHandle a = load(Support::AssembleScript(kWithInfo));
  ImageHandle b = load(Support::AssembleScript(kExpression));
  ASSERT_TRUE(a && b && a->Info());
  const Qel::ImageInfoHandle info = a->Info();
  // Giving b the info first and clearing a afterwards leaves the back-reference on b, as the next
  // check shows.
  b->SetInfo(info);
  a->SetInfo({});
  auto* object = static_cast<Qelvm::ImageInfoObject*>(info.Get());
  EXPECT_EQ(object->Image(), b.Get());
  b->SetInfo({});
  EXPECT_EQ(object->Image(), nullptr);
  b->SetInfo(info);
  // An image that goes away leaves no back-reference behind.
  b.Release();
  machine_.Images().Flush();
  EXPECT_EQ(object->Image(), nullptr);
}

// Layouts that a careless binder would follow out of the image or convert twice.
class ImageLayouts : public Images {
 protected:
  // Points the entry at `field` of the big-endian container at the block offset `target`.
  static void point(std::vector<uint8_t>& bytes, uint32_t field, uint32_t target) {
    // Entries are self-relative: the stored value is target minus field, written after the 8-byte
    // prefix. For example, field 100 and target 300 store 200 at byte 108.
    Bytes::StoreBE32(bytes.data() + 8 + field, target - field);
  }
};

// The big-endian image needs conversion, which fails with the buffer unchanged. The little-endian
// one needs none, and the bind reports the bad layout instead.
TEST_F(ImageLayouts, AnOffsetOutOfTheImageRefusesTheBindAndTouchesNothing) {
  QelTool::ImageLayout layout;
  const QelTool::Image model = Support::AssembleScriptModel(kModule);
  std::vector<uint8_t> big = QelTool::WriteImage(model, Order::Big, &layout);
  point(big, layout.function_table + 8, 0x7FFFFF00);
  std::vector<uint8_t> in_place = big;
  EXPECT_FALSE(
      machine_.Images().MakeImage(in_place.data(), static_cast<uint32_t>(in_place.size())));
  EXPECT_EQ(last_error(), "Unable to correct endianness of image file.");
  EXPECT_EQ(in_place, big);

  std::vector<uint8_t> little = QelTool::WriteImage(model, Order::Little, &layout);
  // point writes big-endian only, so the same self-relative value is written little-endian by
  // hand.
  Bytes::StoreLE32(little.data() + 8 + layout.function_table + 8,
                   0x7FFFFF00 - layout.function_table - 8);
  EXPECT_FALSE(load(little));
  EXPECT_EQ(last_error(), "Bad image layout.");
}

TEST_F(ImageLayouts, ARecordSharedByTwoEntriesIsConvertedOnce) {
  QelTool::ImageLayout layout;
  const QelTool::Image model = Support::AssembleScriptModel(kModule);
  std::vector<uint8_t> big = QelTool::WriteImage(model, Order::Big, &layout);
  std::vector<uint8_t> little = QelTool::WriteImage(model, Order::Little, &layout);
  // g's parameter table is f's, in both images.
  const uint32_t field = layout.functions[3] + 40;
  point(big, field, layout.params[1]);
  Bytes::StoreLE32(little.data() + 8 + field, layout.params[1] - field);
  const ImageHandle from_big = load(big);
  const ImageHandle from_little = load(little);
  ASSERT_TRUE(from_big && from_little) << last_error();
  // Equal blocks show that the shared parameter table was swapped once. A second swap would have
  // restored big-endian bytes in from_big.
  EXPECT_EQ(bytes_of(from_big), bytes_of(from_little));
  Qel::FunctionImage shared;
  ASSERT_TRUE(from_big->GetFunctionImage(3, shared));
  EXPECT_EQ(shared.NumParams(), 2);
  EXPECT_STREQ(shared.ParamName(1), "b");
  EXPECT_TRUE(shared.ParamConst(0));
}

TEST_F(ImageLayouts, RecordsOfDifferentKindsMayNotOverlap) {
  QelTool::ImageLayout layout;
  std::vector<uint8_t> big =
      QelTool::WriteImage(Support::AssembleScriptModel(kModule), Order::Big, &layout);
  // The variable table made to lead into the middle of a function record.
  point(big, 44 + 8, layout.functions[1] + 8);
  EXPECT_FALSE(load(big));
  EXPECT_EQ(last_error(), "Unable to correct endianness of image file.");
}

}  // namespace
