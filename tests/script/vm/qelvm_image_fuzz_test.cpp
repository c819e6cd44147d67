/*
 * Feeds the image loader damaged copies of one assembled script, in both byte orders, and reads
 * back everything a loaded image and its info offer. Each copy goes through three paths: loading
 * from memory, adopting the memory, and loading from a file. The machine is flushed after each
 * copy so no state carries over. The cases end by checking that no fixed-memory blocks remain in
 * use and, for the bit flips, that no interned references remain.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/bytes.h"
#include "script/vm/qelvm_disasm.h"
#include "script/vm/qelvm_images.h"
#include "tests/support/script_image.h"
#include "tests/support/vm_image_machine.h"

namespace {

using Bytes::Order;

// Every table and record kind, and an info block.
constexpr const char* kRich = R"(
.module "scripts/rich.q"
.var v 1 2
.info "rich.q"
.source "a"
.source "b"
.function f lines 1:1 2:2
.param p const
.local i
  .line 1
  .column 3
  .statement 1:1 1:9
  push_str "text"
  push_int_i 9000000000
  push_num_i wide 0.125
  push_enum_i 0x1234
  drop
  drop
  drop
  drop
  .line 2
  .statement 2:1 2:2
  push_int 1
  push_int 3
  push_int 1
  for_start done (i)
again:
  for_next again (i)
done:
  push_param #p
  return
  .function g
    push_child_func #0
    return
    .function h
      push_nil
      return
    .end
  .end
.end
)";

// Reads everything the loaded image and its info offer; any bad read shows under the
// sanitizers.
void exercise(const Qel::ImageInterface& image) {
  // Each index runs from -1 up to the count itself, so both out-of-range ends are asked as well.
  for (int i = -1; i <= image.NumIdents(); ++i) image.GetIdentString(i);
  for (int i = -1; i <= image.NumStrings(); ++i) image.GetString(i);
  for (int i = -1; i <= image.NumData64(); ++i) image.GetData64(i);
  for (int i = -1; i <= image.NumData32(); ++i) image.GetData32(i);
  for (int i = -1; i <= image.NumVars(); ++i) image.GetVarName(i);
  image.SourcePath();
  Qel::CodeImage code;
  image.GetCodeImage(code);
  const auto* object = static_cast<const Qelvm::ImageObject*>(&image);
  const Qelvm::OperandTables* tables = object->IndexMap().Get();
  for (int i = -1; i <= image.NumFunctions(); ++i) {
    image.GetFunctionName(i);
    Qel::FunctionImage function;
    if (!image.GetFunctionImage(i, function)) continue;
    for (int p = -1; p <= function.NumParams(); ++p) {
      function.ParamName(p);
      function.ParamConst(p);
    }
    Qel::FunctionImage parent;
    function.GetParentFunctionImage(parent);
    parent.Name();
    if (function.GetBodyCodeImage(code)) {
      // Each disassembled instruction advances the walk by the length it reports, and only the
      // bytes left in the body are offered to the decoder.
      for (unsigned at = 0; at < code.Size();) {
        char line[160];
        at += Qelvm::DisassembleInstruction(tables, at, code.Address() + at, code.Size() - at, line,
                                            sizeof line, true, true);
      }
      uint32_t first, offset;
      // The body's start is mapped to its address, and the function is then looked up at the
      // body's last byte.
      image.GetLAddress(code.Address(), first);
      image.GetFunctionImage(first + code.Size() - 1, function, offset);
    }
  }
  if (const Qel::ImageInfoHandle info = image.Info()) {
    int line, column;
    uint32_t first, last;
    Qel::StatementImage statement;
    // Addresses every 7 up to 1024 and lines -1 to 3 cover both mapped and unmapped positions.
    for (uint32_t at = 0; at < 1024; at += 7) info->GetLineColumnFromLAddress(at, line, column);
    for (int l = -1; l < 4; ++l) {
      info->GetSourceLine(l);
      info->GetLAddressFromLine(l, first, last);
      for (int f = 0; f < 4; ++f) info->GetFirstFunctionStatementAtPos(f, l, 1, statement);
    }
    info->GetStatementAtLAddress(200, statement);
    info->SourceFileName();
  }
}

class ImageFuzz : public ::testing::TestWithParam<Order> {
 protected:
  void SetUp() override { machine_.debug_level = 1; }

  // The flush and cleared reports after the three loads let each variant start on an emptied
  // machine.
  void try_all(std::vector<uint8_t> bytes) {
    if (const Qel::ImageHandle image =
            machine_.Images().LoadImage(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      exercise(*image.Get());
    }
    if (const Qel::ImageHandle adopted =
            machine_.Images().MakeImage(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
      exercise(*adopted.Get());
    }
    machine_.Files().AddFile("fuzz.o", bytes);
    if (const Qel::ImageHandle read = machine_.Images().LoadImage("fuzz.o")) exercise(*read.Get());
    machine_.FlushAll();
    machine_.ClearReports();
  }

  Support::VmImageMachine machine_;
};

TEST_P(ImageFuzz, TruncatedImagesNeverCrashTheLoader) {
  const std::vector<uint8_t> bytes = Support::AssembleScript(kRich, GetParam());
  {
    // The undamaged script must load with its info, or the variants below would test nothing.
    std::vector<uint8_t> whole = bytes;
    const Qel::ImageHandle image =
        machine_.Images().LoadImage(whole.data(), static_cast<uint32_t>(whole.size()));
    ASSERT_TRUE(image && image->Info());
  }
  // Every prefix shorter than the whole, from zero bytes up, is tried.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    try_all(cut);
    // The same cut with the container's and the image's lengths agreeing with it.
    if (length >= 16) {
      Bytes::Store32(cut.data() + 4, static_cast<uint32_t>(length), GetParam());
      Bytes::Store32(cut.data() + 12, static_cast<uint32_t>(length - 8), GetParam());
      try_all(cut);
    }
  }
  machine_.FlushAll();
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
}

TEST_P(ImageFuzz, BitFlippedImagesNeverCrashTheLoader) {
  const std::vector<uint8_t> bytes = Support::AssembleScript(kRich, GetParam());
  // A fixed seed keeps the flips the same on every run: first one random bit in each byte, then
  // 600 copies with four random bits flipped.
  std::mt19937 random(1234);
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<uint8_t> flipped = bytes;
    flipped[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    try_all(flipped);
  }
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> flipped = bytes;
    for (int flips = 0; flips < 4; ++flips) {
      flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    try_all(flipped);
  }
  machine_.FlushAll();
  EXPECT_EQ(machine_.Fixed().BlocksInUse(), 0u);
  EXPECT_EQ(machine_.InternedReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, ImageFuzz, ::testing::Values(Order::Big, Order::Little));

}  // namespace
