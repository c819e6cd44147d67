/*
 * Interns strings for one machine: each text lives once, in a heap block found through a table
 * keyed by checksum. A lookup compares checksum, then length, then bytes; a miss allocates a
 * block, constructs the string in place and links it into the table before its text is written, so
 * every caller of new_string fills the text right after. Concatenation goes through join, which
 * looks for the joined text in the table before building it.
 */
#include "script/vm/qelvm_string.h"

#include <cstring>
#include <new>

#include "core/convert.h"
#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/vur_crc.h"
#include "script/vm/vur_output.h"

namespace Qelvm {

namespace {

// Every lookup starts from this value; join feeds a's checksum in as the start for the second
// text.
constexpr uint32_t kCrcStart = 0xFFFFFFFF;
constexpr int kListedText = 61;

int32_t length_of(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

}  // namespace

void StringObject::Delete() {
  // Read before the destructor, after which the object's fields may no longer be used.
  Machine* machine = machine_;
  this->~StringObject();
  machine->FreeBlock(this);
}

bool StringObject::IsBlank() const {
  const char* text = Text();
  for (int32_t i = 0; i < length_; ++i) {
    // Bytes of 128 and up are negative as signed char, so they count as blank, like spaces and
    // control characters; an empty string is blank.
    if (static_cast<signed char>(text[i]) > 32) return false;
  }
  return true;
}

bool StringBank::has_table(Thread* thread) const {
  if (table_.Exists()) return true;
  machine_->Exception(thread, "String table has not been initialized");
  return false;
}

uint32_t StringBank::find(const char* text, int32_t length, uint32_t checksum) const {
  return table_.Find(checksum, [&](const StringObject& string) {
    // Checksums can be shared, so each candidate is also compared by length and bytes.
    return string.Length() == length && std::memcmp(string.Text(), text, length) == 0;
  });
}

Qel::HBHandle<StringObject> StringBank::new_string(uint32_t checksum, int32_t length,
                                                   Thread* thread) {
  if (length < 0) {
    machine_->Exception(thread, "illegal string size %d", length);
    return {};
  }
  // In 64 bits, so a length near INT32_MAX cannot wrap the block size.
  const uint64_t size = StringObject::BlockSize(length);
  uint32_t id = 0;
  void* block = machine_->NewBlock(size, id);
  if (!block) {
    machine_->Exception(thread, "cannot allocate string of %d bytes\n",
                        static_cast<int>(size > INT32_MAX ? INT32_MAX : size));
    return {};
  }
  // Linked into its bucket before the text exists; the caller writes the length characters and the
  // terminator.
  auto* string = new (block) StringObject(machine_, length, checksum);
  table_.Push(id, *string);
  return Qel::HBHandle<StringObject>(id);
}

Qel::HBHandle<StringObject> StringBank::GetString(const char* text, Thread* thread) {
  if (!text || !has_table(thread)) return {};
  const int32_t length = length_of(text);
  const uint32_t checksum = VUR::StringCRC32(text, kCrcStart);
  if (const uint32_t id = find(text, length, checksum)) return Qel::HBHandle<StringObject>(id);
  Qel::HBHandle<StringObject> string = new_string(checksum, length, thread);
  if (string) {
    char* into = string->MutableText();
    std::memcpy(into, text, static_cast<size_t>(length));
    into[length] = '\0';
  }
  return string;
}

Qel::HBHandle<StringObject> StringBank::FindString(const char* text) const {
  if (!text) return {};
  return Qel::HBHandle<StringObject>(
      find(text, length_of(text), VUR::StringCRC32(text, kCrcStart)));
}

Qel::HBHandle<StringObject> StringBank::FindStringByCrc(uint32_t checksum) const {
  // Any string with that checksum answers, so texts sharing one give whichever the table finds
  // first.
  return Qel::HBHandle<StringObject>(
      table_.Find(checksum, [](const StringObject&) { return true; }));
}

template <typename SecondText>
Qel::HBHandle<StringObject> StringBank::join(const Qel::HBHandle<StringObject>& a,
                                             int32_t second_length, SecondText second,
                                             Thread* thread) {
  const int32_t first = a->Length();
  // Lengths add as the machine's integers do: a sum past the limit is an illegal size.
  const int32_t length = Convert::WrapAdd(first, second_length);
  const uint32_t checksum = VUR::StringCRC32(second(), VUR::StringCRC32(a->Text(), kCrcStart));
  const uint32_t found = table_.Find(checksum, [&](const StringObject& string) {
    // The joined text is compared in place, a's bytes as the prefix and the second text as the
    // rest, without building it.
    return string.Length() == length && std::memcmp(string.Text(), a->Text(), first) == 0 &&
           std::strcmp(string.Text() + first, second()) == 0;
  });
  if (found) return Qel::HBHandle<StringObject>(found);
  Qel::HBHandle<StringObject> string = new_string(checksum, length, thread);
  if (string) {
    // Read after the allocation, which may have run a collection.
    char* into = string->MutableText();
    std::memcpy(into, a->Text(), static_cast<size_t>(first));
    // second_length + 1 bytes take the terminator along: "ab" joined with "cd" gives length 4 and
    // "abcd".
    std::memcpy(into + first, second(), static_cast<size_t>(second_length) + 1);
  }
  return string;
}

Qel::HBHandle<StringObject> StringBank::ConcatStrings(const Qel::HBHandle<StringObject>& a,
                                                      const Qel::HBHandle<StringObject>& b,
                                                      Thread* thread) {
  if (!a.Get() || !b.Get() || !has_table(thread)) return {};
  // The lambda reads b->Text() on every call, so the copy after the allocation uses b's current
  // address.
  return join(a, b->Length(), [&b] { return b->Text(); }, thread);
}

Qel::HBHandle<StringObject> StringBank::ConcatText(const Qel::HBHandle<StringObject>& a,
                                                   const char* text, Thread* thread) {
  if (!a.Get() || !text || !has_table(thread)) return {};
  return join(a, length_of(text), [text] { return text; }, thread);
}

void StringBank::List() const {
  VUR::Printf("String List:\n");
  VUR::Printf("Handle    :  Refs  : String\n");
  int count = 0;
  unsigned bytes = 0;
  table_.ForEach([&](uint32_t id, const StringObject& string) {
    char text[kListedText];
    FormatString(string.Text(), text, sizeof(text), 0);
    VUR::Printf("0x%08x:%7u : \"%s\"\n", id, unsigned{string.RefCount()}, text);
    ++count;
    // Totals the heap's real block sizes, not the string lengths.
    bytes += machine_->ItemHeap().GetRealSize(&string);
  });
  VUR::Printf("Total strings: %d (%d bytes)\n", count, static_cast<int>(bytes));
}

}  // namespace Qelvm
