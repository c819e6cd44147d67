/*
 * Loads localized string files as banks and answers lookups by checksum, and exposes them to
 * scripts as "string_man". Parse checks a file's magic, version, count and every text offset
 * before a Bank is built over the bytes where they lie. Each bank links itself at the front of the
 * manager's list, so lookups try the newest bank first. Keys found in no bank get a placeholder
 * text, made once per key and kept on a singly linked list until UnloadAll.
 */
#include "engine/strings.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/wad_manager.h"
#include "gfx/font.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"

namespace Strings {

Manager* g_Manager = nullptr;

namespace {

constexpr const char* kMissingText = "Missing Text";

// Whether a text starts inside the file and ends with its zero byte before the end.
bool holds_text(const uint8_t* data, size_t size, uint32_t offset) {
  // memchr searches only from the offset to the end of the file, so a text whose zero byte lies
  // past the end is refused.
  return offset < size && std::memchr(data + offset, 0, size - offset) != nullptr;
}

}  // namespace

// ---- Bank ------------------------------------------------------------------------------

bool Bank::Parse(const uint8_t* data, size_t size, Bytes::Order& order) {
  if (data == nullptr || size < kHeaderSize) return false;
  // The magic is tried big-endian and then little-endian; whichever matches fixes the byte order
  // for every later word.
  if (Bytes::LoadBE32(data) == kMagic) {
    order = Bytes::Order::Big;
  } else if (Bytes::LoadLE32(data) == kMagic) {
    order = Bytes::Order::Little;
  } else {
    return false;
  }
  if (Bytes::Load32(data + 4, order) != kVersion) return false;
  const uint32_t count = Bytes::Load32(data + 8, order);
  // Divided, not multiplied: a huge count cannot wrap round to a small table.
  if (count > (size - kHeaderSize) / kEntrySize) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // Only each entry's second word, the text offset, is checked here.
    const uint32_t offset = Bytes::Load32(data + kHeaderSize + i * kEntrySize + 4, order);
    if (!holds_text(data, size, offset)) return false;
  }
  return true;
}

Bank::Bank(Manager& manager, Wad::FileDataRef file, Bytes::Order order)
    : manager_(manager),
      node_(this),
      data_(reinterpret_cast<const uint8_t*>(file->Data())),
      count_(Bytes::Load32(data_ + 8, order)),
      order_(order),
      bytes_ref_(data_) {
  // The file reference is kept only when the range reference could not bind the bytes; one of the
  // two keeps them alive.
  if (bytes_ref_.Get() == nullptr) file_ = std::move(file);
  // Prepending is what lets a later bank shadow earlier ones.
  manager_.banks_.Prepend(&node_);
}

uint32_t Bank::entry_word(uint32_t index, uint32_t word) const {
  // Widening the index to size_t keeps the byte offset from wrapping in 32 bits.
  return Bytes::Load32(data_ + kHeaderSize + size_t{index} * kEntrySize + word * 4, order_);
}

const char* Bank::GetString(checksum32 key) const {
  uint32_t low = 0;
  uint32_t high = count_;
  while (low < high) {
    // Written as low plus half the gap so the sum cannot overflow. For example, with 5 entries the
    // first probe is entry 2; a larger key moves low to 3, giving a next probe of 4.
    const uint32_t middle = low + (high - low) / 2;
    const uint32_t found = entry_word(middle, 0);
    if (found == key) return reinterpret_cast<const char*>(data_ + entry_word(middle, 1));
    if (found < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// ---- Manager ---------------------------------------------------------------------------

bool Manager::Setup() {
  // Does nothing when g_Manager exists; true whenever it exists afterwards.
  if (g_Manager == nullptr) g_Manager = new Manager();
  return g_Manager != nullptr;
}

void Manager::Shutdown() {
  delete g_Manager;
  g_Manager = nullptr;
}

Manager::~Manager() { UnloadAll(); }

bool Manager::SetLanguageTag(const char* tag) {
  if (tag == nullptr) {
    tag_[0] = '\0';
    return true;
  }
  char formatted[kTagSize];
  // For example, "fr" becomes "_fr".
  const int length = std::snprintf(formatted, sizeof formatted, "_%s", tag);
  // The result is built in a scratch buffer, so a refused tag leaves tag_ untouched.
  if (length < 0 || static_cast<size_t>(length) >= sizeof formatted) return false;
  std::memcpy(tag_, formatted, static_cast<size_t>(length) + 1);
  return true;
}

Bank* Manager::Load(const char* name) {
  if (name == nullptr || Wad::g_Manager == nullptr) return nullptr;
  char path[kPathSize];
  // For example, name "ui" with tag "_fr" gives "strings/ui_fr.sf"; with no tag it gives
  // "strings/ui.sf".
  const int length = std::snprintf(path, sizeof path, "strings/%s%s.sf", name, tag_);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return nullptr;

  Wad::FileDataRef file = Wad::g_Manager->GetFile(path, 1, 0);
  // An empty file, or one with no data, is refused before parsing.
  if (!file || file->Data() == nullptr || file->Size() <= 0) return nullptr;
  Bytes::Order order;
  if (!Bank::Parse(reinterpret_cast<const uint8_t*>(file->Data()), static_cast<size_t>(file->Size()),
                   order)) {
    return nullptr;
  }
  // The bank links itself into banks_ in its constructor; the list owns it from then on.
  return new Bank(*this, std::move(file), order);
}

void Manager::UnloadAll() {
  banks_.DestroyContents();
  // Placeholder texts are freed one by one, following each entry's next before freeing it.
  while (missing_ != nullptr) {
    MissingText* next = missing_->next;
    Mem::Free(missing_);
    missing_ = next;
  }
}

const char* Manager::GetString(checksum32 key) {
  // Banks are walked newest first, so the first hit is the most recent definition.
  for (const Bank* bank : banks_) {
    if (const char* text = bank->GetString(key)) return text;
  }
  if (const char* text = find_missing(key)) return text;
  return add_missing(key);
}

int Manager::GetNumBanks() const {
  int count = 0;
  // The list is walked to count it, so the cost grows with the number of banks.
  for ([[maybe_unused]] const Bank* bank : banks_) ++count;
  return count;
}

const char* Manager::find_missing(checksum32 key) const {
  for (const MissingText* entry = missing_; entry != nullptr; entry = entry->next) {
    if (entry->key == key) return entry->text;
  }
  return nullptr;
}

const char* Manager::add_missing(checksum32 key) {
  Mem::UseAllocator(Mem::heap_debug, true);
  auto* entry = static_cast<MissingText*>(Mem::Alloc(sizeof(MissingText)));
  // The constant fallback is not cached, so the next lookup of the key tries the allocation again.
  if (entry == nullptr) return kMissingText;
  entry->next = missing_;
  entry->key = key;
  // For example, key 0x1234 gives "Missing Text: 0x00001234".
  std::snprintf(entry->text, sizeof entry->text, "Missing Text: 0x%08x", static_cast<unsigned int>(key));
  missing_ = entry;
  return entry->text;
}

const char* LanguageTag(Config::Language language) {
  switch (language) {
    case Config::language_german:
      return "gr";
    case Config::language_french:
      return "fr";
    case Config::language_spanish:
      return "sp";
    case Config::language_italian:
      return "it";
    case Config::language_jabberwocky:
      return "jb";
    default:
      return nullptr;
  }
}

int32_t GetStringWidth(checksum32 font, const char* text) {
  // No font manager and an unknown font both give width 0.
  const Font::Font* found = Font::g_Manager != nullptr ? Font::g_Manager->GetFont(font) : nullptr;
  return found != nullptr ? found->GetStringWidth(text) : 0;
}

// ---- "string_man" ----------------------------------------------------------------------

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;

// An identifier by its checksum, an integer as the checksum itself, anything else as 0.
checksum32 key_of(const Variant& value) {
  Qel::HBHandle<Qel::IdentInterface> ident;
  // An identifier is tried first; an integer is taken bit for bit, so -1 becomes 0xFFFFFFFF.
  if (value.Get(ident) && ident) return ident->CRC();
  int integer = 0;
  if (value.Is(Qelvm::VType::Integer) && value.Get(integer)) return static_cast<checksum32>(integer);
  return 0;
}

void s_get_string(Handle<ThreadInterface>, Params* params, Variant& result) {
  Variant argument;
  // Without a first argument, or without either manager, `result` is left unchanged.
  if (params == nullptr || !params->GetByIndex(0, argument)) return;
  if (g_Manager == nullptr || Script::g_Manager == nullptr) return;
  // The looked-up text is turned into a script string by the script manager.
  result = Script::g_Manager->GetString(g_Manager->GetString(key_of(argument)));
}

void s_get_string_width(Handle<ThreadInterface>, Params* params, Variant& result) {
  // Width 0 is the answer for any missing or null argument.
  result = 0;
  Qel::HBHandle<Qel::StringInterface> text;
  Qel::HBHandle<Qel::IdentInterface> font;
  if (!Qel::Builtin::Argument(params, 0, text) || !text) return;
  if (!Qel::Builtin::Argument(params, 1, font) || !font) return;
  result = static_cast<int>(GetStringWidth(font->CRC(), text->Text()));
}

}  // namespace

const Qel::NativeFunctionInfo native_info[] = {
    {"GetString", &s_get_string, 0},
    {"GetStringWidth", &s_get_string_width, 0},
    {nullptr, nullptr, 0},
};

// Installs the natives under module "string_man".
const Qel::ModuleInstaller STRINGMAN_Module("string_man", native_info);

}  // namespace Strings
