/*
 * Backs the image banks with counting memory, an in-memory file system and one intern table.
 * Strings and identifiers have separate lookup maps but take ids from one counter into one
 * id-to-text map, so StringText also answers for identifier ids. Each intern call adds a use and
 * each release removes one. The banks are cleared before the handle heap is deleted.
 */
#include "tests/support/vm_image_machine.h"

#include <cctype>

namespace Support {

namespace {

// The flags the machine gives the handle heap's own heaps.
constexpr unsigned kHeapFlags = 2048;

}  // namespace

VmImageMachine::VmImageMachine() {
  heap_.Create(1000, 1000, 64 * 1024, 0, 64 * 1024, kHeapFlags, &heap_parent_, false);
}

VmImageMachine::~VmImageMachine() {
  // The machine's shut-down order: every object, held or not, before the heaps go.
  images_.Clear();
  // The image bank, built over the info and index-map banks, is cleared before them.
  infos_.Clear();
  maps_.Clear();
  heap_.Delete(true);
}

xbool VmImageMachine::IsReadyFor(const char* operation) {
  ready_checks_.emplace_back(operation);
  // Every check is logged; when not ready, an error naming the operation is added, and the result
  // is always ready's value.
  if (!ready) {
    errors_.push_back(std::string("Qel::MachineInterface::") + operation +
                      "() must be called *after* Qel::MachineInterface::Init()");
  }
  return ready;
}

VUR::Handle<VUR::FileInterface> VmImageMachine::OpenFile(const char* name, unsigned mode) {
  open_modes_.push_back(mode);
  return files_.Open(name, mode);
}

uint32_t VmImageMachine::intern(std::map<std::string, uint32_t>& table, const std::string& key,
                                const char* text) {
  auto found = table.find(key);
  if (found == table.end()) {
    // The limit counts only new texts, with strings and identifiers together: with intern_limit 2
    // and two texts already in, a third new text gets 0 while repeats still succeed.
    if (intern_limit >= 0 && static_cast<int>(interned_.size()) >= intern_limit) return 0;
    // Ids start at 1, so 0 can stand for "none".
    found = table.emplace(key, next_id_++).first;
    // The first spelling stays: interning "Foo" and then "FOO" as identifiers gives one id whose
    // text is "Foo".
    interned_[found->second].text = text;
  }
  // Every successful call, new or repeated, adds one use.
  ++interned_[found->second].references;
  return found->second;
}

uint32_t VmImageMachine::InternString(const char* text) {
  return text ? intern(strings_, text, text) : 0;
}

uint32_t VmImageMachine::InternIdent(const char* text) {
  if (!text) return 0;
  std::string key = text;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return intern(idents_, key, text);
}

void VmImageMachine::release(uint32_t id) {
  auto found = interned_.find(id);
  // Unknown ids and uses already at zero are ignored, and an entry stays in the table even at zero
  // uses.
  if (found != interned_.end() && found->second.references > 0) --found->second.references;
}

const char* VmImageMachine::StringText(uint32_t id) const {
  auto found = interned_.find(id);
  return found == interned_.end() ? nullptr : found->second.text.c_str();
}

const char* VmImageMachine::IdentText(uint32_t id) const { return StringText(id); }

// The flush counts of the three banks are added together.
int VmImageMachine::FlushAll() { return images_.Flush() + infos_.Flush() + maps_.Flush(); }

int VmImageMachine::InternedReferences() const {
  int references = 0;
  for (const auto& [id, interned] : interned_) references += interned.references;
  return references;
}

uint32_t VmImageMachine::FindString(const std::string& text) const {
  auto found = strings_.find(text);
  return found == strings_.end() ? 0 : found->second;
}

uint32_t VmImageMachine::FindIdent(const std::string& text) const {
  std::string key = text;
  // Lookup lower-cases the text the same way InternIdent does.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto found = idents_.find(key);
  return found == idents_.end() ? 0 : found->second;
}

}  // namespace Support
