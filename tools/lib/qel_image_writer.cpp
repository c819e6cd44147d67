/*
 * Lays an image model out as bytes: a fixed header, a module or expression header, then tables,
 * records, code and constants, each linked by a self-relative offset. A Block reserves zero-filled
 * space and fills words in by position, so a field can be patched once the thing it points to has
 * a place; an offset of 0 marks anything absent. Texts are queued as pending fields while the
 * tables are written, and write_texts places them at the end. The image header's fixed words are
 * stored last, once the size is known. WriteImage wraps the block, and any info container, in an
 * outer container.
 */
#include "tools/lib/qel_image_writer.h"

#include <bit>
#include <cstring>

namespace QelTool {

namespace {

constexpr uint32_t kSuperMagic = 0x56595846u;  // "VYXF"
constexpr uint32_t kImageMagic = 0x51454C4Du;  // "QELM"
constexpr uint32_t kInfoMagic = 0x44424720u;   // "DBG "
// Image header: the fixed words at 0 to 24, then the offsets of the identifier, string, data32 and
// data64 tables at 28, 32, 36 and 40.
constexpr uint32_t kImageHeaderSize = 44;
constexpr uint32_t kInfoHeaderSize = 40;
// Function record: the words at 0 to 36, then the offsets of the parameter table at 40, the parent
// record at 44 and the code image at 48.
constexpr uint32_t kFunctionSize = 52;

class Block {
 public:
  explicit Block(Bytes::Order order) : order_(order) {}

  // Returns the logical address of the new space, which is already zero. Every later Word or
  // Offset write must fall inside reserved bytes, because the writes index the vector and do not
  // grow it.
  uint32_t Reserve(size_t bytes) {
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + bytes, 0);
    return at;
  }
  void Align(size_t alignment) {
    while (bytes_.size() % alignment) bytes_.push_back(0);
  }
  void Word(uint32_t at, uint32_t value) { Bytes::Store32(&bytes_[at], value, order_); }
  void Int(uint32_t at, int32_t value) { Word(at, static_cast<uint32_t>(value)); }
  void Float(uint32_t at, float value) { Word(at, std::bit_cast<uint32_t>(value)); }
  void Word64(uint32_t at, uint64_t value) { Bytes::Store64(&bytes_[at], value, order_); }
  // A self-relative offset to the target; a target of 0 means absent and stays 0.
  void Offset(uint32_t field, uint32_t target) {
    // The unsigned subtraction wraps when the target lies before the field, as for a parent record
    // that comes earlier, so the stored word is a two's-complement negative offset. The header is
    // reserved first, so a real target is never 0.
    if (target) Word(field, target - field);
  }
  uint32_t Text(const std::string& text) {
    // The extra byte is already zero from Reserve, so the text is zero-terminated.
    const uint32_t at = Reserve(text.size() + 1);
    std::memcpy(&bytes_[at], text.data(), text.size());
    return at;
  }
  uint32_t Bytes(const std::vector<uint8_t>& bytes) {
    const uint32_t at = Reserve(bytes.size());
    if (!bytes.empty()) std::memcpy(&bytes_[at], bytes.data(), bytes.size());
    return at;
  }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  Bytes::Order order_;
};

// A table of one word an entry; the entries are filled in later. 0 when absent.
template <typename T>
uint32_t word_table(Block& block, const std::optional<std::vector<T>>& table) {
  // Reserves a count word and one zero word per entry. For example, 3 entries take 16 bytes, with
  // entries at +4, +8 and +12.
  if (!table) return 0;
  const uint32_t at = block.Reserve(4 + 4 * table->size());
  block.Word(at, static_cast<uint32_t>(table->size()));
  return at;
}

// Text tables: the table now, the texts at the end (remembered as pending offsets).
struct PendingText {
  uint32_t field;
  const std::string* text;
};

uint32_t text_table(Block& block, const TextTable& table, std::vector<PendingText>& pending) {
  const uint32_t at = word_table(block, table);
  if (!at) return 0;
  for (size_t i = 0; i < table->size(); ++i) {
    // Empty entries are not queued, so their words stay 0.
    if ((*table)[i]) pending.push_back({static_cast<uint32_t>(at + 4 + 4 * i), &*(*table)[i]});
  }
  return at;
}

void write_texts(Block& block, const std::vector<PendingText>& pending) {
  // Each text is appended at the current end of the block, so it follows every table, and the
  // queued field is pointed at it.
  for (const PendingText& text : pending) block.Offset(text.field, block.Text(*text.text));
}

uint32_t code_image(Block& block, const std::vector<uint8_t>& code) {
  // The code image is a byte-count word, the bytes, then zero padding to a word boundary. For
  // example, 5 code bytes take 4 + 5 + 3 = 12 bytes.
  const uint32_t at = block.Reserve(4);
  block.Word(at, static_cast<uint32_t>(code.size()));
  block.Bytes(code);
  block.Align(4);
  return at;
}

void write_functions(Block& block, const Image& image, uint32_t module_header,
                     ImageLayout& layout) {
  const uint32_t table = word_table(block, image.functions);
  // The module header's word at +4 holds the function table; when there is no table, the offset
  // stays 0.
  block.Offset(module_header + 4, table);
  layout.function_table = table;
  if (!table) return;
  const auto& functions = *image.functions;
  const size_t count = functions.size();
  layout.functions.assign(count, 0);
  layout.params.assign(count, 0);
  layout.code.assign(count, 0);
  // First pass: every record is reserved before any field is filled, so a parent's address is
  // known even when the parent comes later in the table. Empty entries keep a table word of 0 and
  // a layout address of 0.
  for (size_t i = 0; i < count; ++i) {
    if (!functions[i]) continue;
    layout.functions[i] = block.Reserve(kFunctionSize);
    block.Offset(static_cast<uint32_t>(table + 4 + 4 * i), layout.functions[i]);
  }
  for (size_t i = 0; i < count; ++i) {
    if (!functions[i]) continue;
    const Function& function = *functions[i];
    const uint32_t at = layout.functions[i];
    int32_t children = 0;
    // Counts the functions that name table position i as their parent; this count is used only
    // when num_children is not given.
    for (const auto& other : functions) {
      children += other && other->parent == static_cast<int32_t>(i);
    }
    block.Word(at + 0, function.flags);
    block.Int(at + 4, function.index.value_or(static_cast<int32_t>(i)));
    block.Int(at + 8, function.max_locals);
    block.Int(at + 12, function.num_children.value_or(children));
    block.Word(at + 16, function.name);
    block.Int(at + 20, function.start_line);
    block.Int(at + 24, function.start_column);
    block.Int(at + 28, function.end_line);
    block.Int(at + 32, function.end_column);
    block.Int(at + 36, function.max_stack);
    // A parent outside the table, including the -1 of none, leaves the parent offset at 0.
    const bool has_parent = function.parent >= 0 && static_cast<size_t>(function.parent) < count;
    if (has_parent) block.Offset(at + 44, layout.functions[static_cast<size_t>(function.parent)]);
  }
  // Third pass: each function's parameter table and then its code follow all the records, in table
  // order.
  for (size_t i = 0; i < count; ++i) {
    if (!functions[i]) continue;
    const Function& function = *functions[i];
    const uint32_t at = layout.functions[i];
    if (function.params) {
      // Each parameter is 8 bytes, a name word and then a flags word, after a count word.
      const uint32_t params = block.Reserve(4 + 8 * function.params->size());
      block.Word(params, static_cast<uint32_t>(function.params->size()));
      for (size_t p = 0; p < function.params->size(); ++p) {
        block.Word(static_cast<uint32_t>(params + 4 + 8 * p), (*function.params)[p].name);
        block.Word(static_cast<uint32_t>(params + 8 + 8 * p), (*function.params)[p].flags);
      }
      block.Offset(at + 40, params);
      layout.params[i] = params;
    }
    if (function.code) {
      layout.code[i] = code_image(block, *function.code);
      block.Offset(at + 48, layout.code[i]);
    }
  }
}

void write_vars(Block& block, const Image& image, uint32_t module_header, ImageLayout& layout) {
  const uint32_t table = word_table(block, image.vars);
  // The module header's word at +8 holds the variable table.
  block.Offset(module_header + 8, table);
  layout.var_table = table;
  if (!table) return;
  for (size_t i = 0; i < image.vars->size(); ++i) {
    const Var& var = (*image.vars)[i];
    // Each variable is a 12-byte record placed right after the previous one, and the table entry
    // points at it.
    const uint32_t at = block.Reserve(12);
    block.Word(at, var.word0);
    block.Word(at + 4, var.word4);
    block.Word(at + 8, var.name);
    block.Offset(static_cast<uint32_t>(table + 4 + 4 * i), at);
    layout.vars.push_back(at);
  }
}

void write_constants(Block& block, const Image& image, ImageLayout& layout) {
  layout.data32 = word_table(block, image.data32);
  if (layout.data32) {
    for (size_t i = 0; i < image.data32->size(); ++i) {
      block.Word(static_cast<uint32_t>(layout.data32 + 4 + 4 * i), (*image.data32)[i]);
    }
  }
  // Header word 36; it stays 0 when there is no data32 table.
  block.Offset(36, layout.data32);
  if (image.data64) {
    // Aligns to 8 from the block's start. The block begins at byte kImageStart, which is 8, in the
    // container, so the 64-bit values are also 8-aligned there.
    block.Align(8);
    // The count word is followed by 4 zero bytes, so that the entries start at +8.
    layout.data64 = block.Reserve(8 + 8 * image.data64->size());
    block.Word(layout.data64, static_cast<uint32_t>(image.data64->size()));
    for (size_t i = 0; i < image.data64->size(); ++i) {
      block.Word64(static_cast<uint32_t>(layout.data64 + 8 + 8 * i), (*image.data64)[i]);
    }
  }
  block.Offset(40, layout.data64);
}

// Records of 32-bit words, from a list of word lists.
template <typename T, typename Words>
uint32_t records(Block& block, const std::optional<std::vector<T>>& map, size_t stride,
                 Words words) {
  if (!map) return 0;
  // The space is stride bytes per record. The words lambda fills the record from its first word,
  // and any unfilled words stay 0.
  const uint32_t at = block.Reserve(4 + stride * map->size());
  block.Word(at, static_cast<uint32_t>(map->size()));
  for (size_t i = 0; i < map->size(); ++i) {
    const std::vector<uint32_t> fields = words((*map)[i]);
    for (size_t f = 0; f < fields.size(); ++f) {
      block.Word(static_cast<uint32_t>(at + 4 + stride * i + 4 * f), fields[f]);
    }
  }
  return at;
}

uint32_t word_of(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

std::vector<uint8_t> WriteImageBlock(const Image& image, Bytes::Order order,
                                     ImageLayout* layout_out) {
  ImageLayout layout;
  Block block(order);
  std::vector<PendingText> texts;
  block.Reserve(kImageHeaderSize);
  // Only type 1 gets the 8-byte expression header, with max_stack at +0 and the code offset at +4.
  // Any other type gets the 12-byte module header, with the source path at +0, the functions at +4
  // and the variables at +8.
  const bool expression = image.type == 1;
  const uint32_t second_header = block.Reserve(expression ? 8 : 12);
  if (expression) {
    block.Int(second_header, image.max_stack);
    if (image.code) {
      layout.expression_code = code_image(block, *image.code);
      block.Offset(second_header + 4, layout.expression_code);
    }
  } else {
    // The source path's field is the module header's first word, so it is queued with that
    // address.
    if (image.source_path) texts.push_back({second_header, &*image.source_path});
    write_functions(block, image, second_header, layout);
    write_vars(block, image, second_header, layout);
  }
  layout.idents = text_table(block, image.idents, texts);
  block.Offset(28, layout.idents);
  layout.strings = text_table(block, image.strings, texts);
  block.Offset(32, layout.strings);
  write_constants(block, image, layout);
  // This must come after every table that queued texts, so that the texts land at the end and the
  // queued fields are already reserved.
  write_texts(block, texts);
  block.Align(4);

  // The header words are filled only now, because the size covers everything written, including
  // the final padding.
  layout.size = block.Size();
  block.Word(0, kImageMagic);
  block.Word(4, layout.size);
  block.Float(8, image.version);
  block.Int(12, image.type);
  block.Word(16, image.word16);
  block.Word(20, image.word20);
  block.Word(24, image.source_crc);
  if (layout_out) *layout_out = std::move(layout);
  return block.Take();
}

std::vector<uint8_t> WriteInfoBlock(const ImageInfo& info, Bytes::Order order,
                                    InfoLayout* layout_out) {
  InfoLayout layout;
  Block block(order);
  std::vector<PendingText> texts;
  block.Reserve(kInfoHeaderSize);
  // Info header: magic at 0, size at 4, version at 8, flags at 12 and the source CRC at 16, then
  // the offsets of the file name (20), source lines (24), line map (28), column map (32) and
  // statement map (36).
  if (info.file_name) texts.push_back({20, &*info.file_name});
  layout.source_lines = text_table(block, info.source_lines, texts);
  block.Offset(24, layout.source_lines);
  // Line records are 12 bytes: the line, then the first and last addresses. Signed fields go
  // through word_of as their bit pattern.
  layout.lines = records(block, info.lines, 12, [](const LineMapping& m) {
    return std::vector<uint32_t>{word_of(m.line), m.first, m.last};
  });
  block.Offset(28, layout.lines);
  layout.columns = records(block, info.columns, 8, [](const ColumnMapping& m) {
    return std::vector<uint32_t>{m.laddress, word_of(m.column)};
  });
  block.Offset(32, layout.columns);
  layout.statements = records(block, info.statements, 28, [](const StatementMapping& m) {
    return std::vector<uint32_t>{word_of(m.function),
                                 word_of(m.start_line),
                                 word_of(m.start_column),
                                 word_of(m.end_line),
                                 word_of(m.end_column),
                                 m.first,
                                 m.last};
  });
  block.Offset(36, layout.statements);
  write_texts(block, texts);
  block.Align(4);

  layout.size = block.Size();
  block.Word(0, kInfoMagic);
  block.Word(4, layout.size);
  block.Float(8, info.version);
  block.Word(12, info.flags);
  block.Word(16, info.source_crc);
  if (layout_out) *layout_out = layout;
  return block.Take();
}

namespace {

// An 8-byte container header: the magic, then the total size including these 8 bytes.
std::vector<uint8_t> container(uint32_t total, Bytes::Order order) {
  std::vector<uint8_t> bytes(8);
  Bytes::Store32(bytes.data(), kSuperMagic, order);
  Bytes::Store32(bytes.data() + 4, total, order);
  return bytes;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> WriteImageInfo(const ImageInfo& info, Bytes::Order order) {
  const std::vector<uint8_t> block = WriteInfoBlock(info, order);
  // The 8 counts the container's own header; the block follows it directly.
  std::vector<uint8_t> bytes = container(static_cast<uint32_t>(8 + block.size()), order);
  append(bytes, block);
  return bytes;
}

std::vector<uint8_t> WriteImage(const Image& image, Bytes::Order order, ImageLayout* layout) {
  const std::vector<uint8_t> block = WriteImageBlock(image, order, layout);
  const std::vector<uint8_t> info =
      image.info ? WriteImageInfo(*image.info, order) : std::vector<uint8_t>();
  std::vector<uint8_t> bytes =
      container(static_cast<uint32_t>(8 + block.size() + info.size()), order);
  append(bytes, block);
  append(bytes, info);
  return bytes;
}

}  // namespace QelTool
