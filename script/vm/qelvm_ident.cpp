/*
 * Implements the identifier bank's lookups and creation. A name is first sought in the intern
 * table by its checksum and case-insensitive text. Only when it is missing is its interned string
 * fetched from the machine and an IdentObject built in a block the machine allocates, then pushed
 * into the table under that block's id. Failures raise an exception on the given thread and give 0
 * or an empty handle. IdentObject's accessors fall back to empty text when it holds no string, and
 * Delete hands its block back to the machine that made it.
 */
#include "script/vm/qelvm_ident.h"

#include <new>

#include "script/vm/qelvm_machine.h"
#include "script/vm/qelvm_variant.h"
#include "script/vm/vur_crc.h"
#include "script/vm/vur_output.h"
#include "script/vm/vur_string.h"

namespace Qelvm {

namespace {

// Size of the buffer List cuts each identifier's formatted text into, terminator included.
constexpr int kListedText = 41;

}  // namespace

void IdentObject::Delete() {
  // The machine pointer is copied out first because the destructor ends the object's lifetime, and
  // machine_ must not be read after it.
  Machine* machine = machine_;
  this->~IdentObject();
  machine->FreeBlock(this);
}

const char* IdentObject::Text() const {
  const StringObject* string = string_.Get();
  return string ? string->Text() : "";
}

bool IdentObject::IsBlank() const {
  const StringObject* string = string_.Get();
  return string ? string->IsBlank() : true;
}

int IdentObject::Length() const {
  const StringObject* string = string_.Get();
  return string ? string->Length() : 0;
}

void IdentObject::Mark() {
  mark_ = 1;
  if (StringObject* string = string_.Get()) string->Mark();
}

uint32_t IdentBank::find(const char* text, uint32_t checksum) const {
  return table_.Find(checksum, [&](const IdentObject& ident) {
    // An entry whose string handle is 0 never matches, so it is passed over even when its checksum
    // agrees; the text comparison ignores case.
    return ident.StringHandle() != 0 && VUR::StrNoCaseCmp(ident.Text(), text) == 0;
  });
}

uint32_t IdentBank::ident_of(const Qel::HBHandle<StringObject>& string, Thread* thread) {
  const char* text = string->Text();
  const uint32_t checksum = Qel::GetIdentCRC(text);
  // Looked up again here because ConcatIdents reaches this without an earlier lookup of the joined
  // text.
  if (const uint32_t id = find(text, checksum)) return id;
  uint32_t id = 0;
  void* block = machine_->NewBlock(sizeof(IdentObject), id);
  if (!block) {
    machine_->Exception(thread, "unable to create ident '%s'", string->Text());
    return 0;
  }
  // Built in place in the machine's block; that storage is given back by Delete, not by operator
  // delete.
  auto* ident = new (block) IdentObject(machine_, string, checksum);
  table_.Push(id, *ident);
  return id;
}

uint32_t IdentBank::GetIdentHandle(const char* text, Thread* thread) {
  if (!text || !table_.Exists()) return 0;
  if (const uint32_t id = find(text, Qel::GetIdentCRC(text))) return id;
  const Qel::HBHandle<StringObject> string = machine_->GetQelvmString(text, thread);
  if (!string) {
    machine_->Exception(thread, "unable to create string for ident '%s'", text);
    return 0;
  }
  return ident_of(string, thread);
}

Qel::HBHandle<IdentObject> IdentBank::FindIdent(const char* text) const {
  if (!text) return {};
  return Qel::HBHandle<IdentObject>(find(text, Qel::GetIdentCRC(text)));
}

Qel::HBHandle<IdentObject> IdentBank::FindIdentByCrc(uint32_t checksum) const {
  // Any entry whose checksum matches is accepted; no text is compared.
  return Qel::HBHandle<IdentObject>(table_.Find(checksum, [](const IdentObject&) { return true; }));
}

Qel::HBHandle<IdentObject> IdentBank::ConcatIdents(const Qel::HBHandle<IdentObject>& a,
                                                   const Qel::HBHandle<IdentObject>& b,
                                                   Thread* thread) {
  if (!a.Get() || !b.Get() || !table_.Exists()) return {};
  const Qel::HBHandle<StringObject> first(a->StringHandle());
  const Qel::HBHandle<StringObject> second(b->StringHandle());
  const Qel::HBHandle<StringObject> joined =
      machine_->Strings()->ConcatStrings(first, second, thread);
  if (!joined) {
    machine_->Exception(thread, "unable to concat ident '%s' with '%s'", a->Text(), b->Text());
    return {};
  }
  return Qel::HBHandle<IdentObject>(ident_of(joined, thread));
}

void IdentBank::List() const {
  VUR::Printf("Identifier List:\n");
  VUR::Printf("Handle    :  Refs  : Identifier Text\n");
  int count = 0;
  unsigned bytes = 0;
  table_.ForEach([&](uint32_t id, const IdentObject& ident) {
    char text[kListedText];
    FormatString(ident.Text(), text, sizeof(text), '\'');
    VUR::Printf("0x%08x:%7u : %s\n", id, unsigned{ident.RefCount()}, text);
    ++count;
    // Sums the heap's real size of each block rather than sizeof(IdentObject).
    bytes += machine_->ItemHeap().GetRealSize(&ident);
  });
  VUR::Printf("Total idents: %d (%d bytes)\n", count, static_cast<int>(bytes));
}

}  // namespace Qelvm
