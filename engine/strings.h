#pragma once
// Localized strings. Every text the player reads is looked up by the checksum32 of its
// identifier in string files ("strings/NAME TAG.sf"), loaded as banks; a bank loaded later
// shadows earlier ones. A lookup never fails: an unknown identifier gives a placeholder
// that names its checksum. Scripts reach the strings through the native module
// "string_man".
//
// A string file (outside input: every count, offset and terminator is checked on load):
//   0   magic 'S' 'T' 'R' 'B' (or 'B' 'R' 'T' 'S': every word of the file little-endian)
//   4   version, 1
//   8   entry count N
//   12  N entries {checksum32 of the identifier, offset of its text}, sorted by checksum
//       as unsigned numbers
//   texts of 8-bit characters, each ending with a zero byte
// The bytes are used where they lie, read in the order the magic shows; nothing is
// rewritten.
//
// Main thread only.

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "core/config.h"
#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "core/wad_file.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Strings {

inline constexpr uint32_t kMagic = 0x53545242;  // "STRB" read big-endian
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kEntrySize = 8;
// The language tag and a bank's path, their terminators included.
inline constexpr size_t kTagSize = 256;
inline constexpr size_t kPathSize = 256;
inline constexpr size_t kMissingTextSize = 128;

class Manager;

// One loaded string file. Linked at the front of its manager's list when made; unlinks
// itself and lets go of the file's bytes when destroyed.
class Bank : public Mem::Allocated {
 public:
  // Over a file that Parse accepted.
  Bank(Manager& manager, Wad::FileDataRef file, Bytes::Order order);
  ~Bank() = default;
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;

  // Whether the bytes are a string file of this version that can be read in full (every
  // entry inside the file, every text ending before the end); the byte order its magic
  // shows goes to `order`.
  static bool Parse(const uint8_t* data, size_t size, Bytes::Order& order);

  // The text of the identifier in this bank, or null.
  const char* GetString(checksum32 key) const;
  uint32_t GetNumStrings() const { return count_; }

 private:
  uint32_t entry_word(uint32_t index, uint32_t word) const;

  Manager& manager_;
  Link::Node<Bank> node_;
  const uint8_t* data_;
  uint32_t count_;
  Bytes::Order order_;
  // Keeps the bytes alive past the archive entry; the file reference is kept too only when
  // the bytes lie in no counted block that the reference could hold.
  Mem::RangeRef bytes_ref_;
  Wad::FileDataRef file_;

  friend class Manager;
};

class Manager : public Mem::Allocated {
 public:
  // Makes g_Manager (empty lists, no tag); true at once when it exists. Whether it could be
  // made.
  static bool Setup();
  // Unloads everything and destroys g_Manager.
  static void Shutdown();

  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Null clears the tag; otherwise it becomes "_" and the tag, for later loads. A tag that
  // does not fit is refused and the tag stays as it was. Whether the tag was taken.
  bool SetLanguageTag(const char* tag);
  const char* GetLanguageTag() const { return tag_; }

  // Reads "strings/NAME TAG.sf" from the archives into a new bank at the front of the list.
  // Null, with the manager unchanged, for no file, a path that does not fit, or a file
  // Bank::Parse refuses.
  Bank* Load(const char* name);
  // Destroys every bank and frees every missing text.
  void UnloadAll();

  // The text from the most recently loaded bank that holds the key; otherwise
  // "Missing Text: 0x%08x" made once per key from "FrontDebugHeap", or the constant
  // "Missing Text" when that heap has no room. Never null.
  const char* GetString(checksum32 key);

  int GetNumBanks() const;
  // The most recently loaded bank, or null.
  Bank* GetFirstBank() const { return banks_.GetFirst(); }

 private:
  struct MissingText {
    MissingText* next;
    checksum32 key;
    char text[kMissingTextSize];
  };

  Manager() = default;
  ~Manager();

  const char* find_missing(checksum32 key) const;
  const char* add_missing(checksum32 key);

  Link::List<Bank> banks_;
  MissingText* missing_ = nullptr;
  char tag_[kTagSize] = {};

  friend class Bank;
};

extern Manager* g_Manager;

// The tag of a language's string files: "gr" German, "fr" French, "sp" Spanish, "it"
// Italian, "jb" Jabberwocky; null (no tag) for English, Dutch and every other language.
const char* LanguageTag(Config::Language language);

// The width of a text in pixels of the font with that name checksum; 0 when no such font
// is loaded.
int32_t GetStringWidth(checksum32 font, const char* text);

// "GetString", "GetStringWidth".
extern const Qel::NativeFunctionInfo native_info[];
// Module "string_man", no script file.
extern const Qel::ModuleInstaller STRINGMAN_Module;

}  // namespace Strings
