/*
 * Implements the shared part of the spawn control elements: it keeps the script description, sends
 * "runlogic" to the variant's run_logic, and walks the candidate tree. Candidates reads the
 * params' "node_array" struct and "children" array once. Each candidate index maps to a string
 * whose checksum is the key of a node in that root struct. Deselect goes through mark_branch,
 * which writes "spawner_selection" false into the node and then follows that node's own "children"
 * names back through the same root. RegisterSpawnControlElements adds the two variants to the
 * element factory.
 */
#include "obj/elements/spawn_control_element.h"

#include "obj/elements/quest_spawn_control_element.h"
#include "obj/elements/random_spawn_control_element.h"
#include "obj/element_factory.h"
#include "script/vm/qel_string.h"

namespace Obj {

namespace {

constexpr checksum32 kSpawnControlEntry = 0x3E20B7B3;  // "spawn_control"
constexpr checksum32 kNodeArray = 0x475883B4;          // "node_array"
constexpr checksum32 kChildren = 0x5E684E45;           // "children"

// Looks the key up in the struct and converts the value to the requested handle type. A null
// container, a missing key or a value of another kind all give an empty handle, so callers test
// the result instead of a flag.
template <class T>
Qel::HBHandle<T> member(const Qel::HBHandle<Qel::StructInterface>& container, checksum32 key) {
  Qel::HBHandle<T> out;
  Qel::Variant value;
  if (container && container->GetValueByKeyCRC(key, value)) value.Get(out);
  return out;
}

// The checksum of the text of a string entry.
bool name_at(const Qel::HBHandle<Qel::ArrayInterface>& names, int index, checksum32& name) {
  Qel::Variant value;
  Qel::HBHandle<Qel::StringInterface> text;
  // Fails on an index past the array, on an entry that is not a string, or on a null string
  // handle; name is left untouched in those cases.
  if (!names->GetValueByIndex(index, value) || !value.Get(text) || !text) return false;
  name = Crc::GenerateCRCFromString(text->Text());
  return true;
}

// The tree is not searched: the checksum of a child's name is used directly as the key in the root
// struct, so a name with no matching key yields null.
Qel::HBHandle<Qel::StructInterface> node_named(const Qel::HBHandle<Qel::StructInterface>& root, checksum32 name) {
  return member<Qel::StructInterface>(root, name);
}

void switch_off(const Qel::HBHandle<Qel::StructInterface>& node) {
  Qel::Variant off;
  off = false;
  // The flag is written into the node struct the params handed in, so whatever later reads that
  // node sees the switch-off.
  node->AddValueByIdentString("spawner_selection", off, false, false);
}

}  // namespace

GameStateMemoryManager SpawnControlElement::s_memory_pool;

SpawnControlElement::SpawnControlElement() {
  // One pool serves every spawn control instance. The first constructor binds it; later ones see a
  // non-null base and leave it as it is.
  if (s_memory_pool.GetBase() == nullptr) s_memory_pool.Initialize(kSpawnControlEntry, true);
}

SpawnControlElement::~SpawnControlElement() = default;

bool SpawnControlElement::Initialize(const Qel::HBHandle<Qel::StructInterface>& description) {
  description_ = description;
  return true;
}

bool SpawnControlElement::CallMemberFunction(checksum32 name, const Qel::HBHandle<Qel::StructInterface>& params,
                                             Qel::Variant&) {
  // Any other name is ignored yet still reported as handled by returning true, and result is never
  // written.
  if (name == kRunLogic) run_logic(params);
  return true;
}

void SpawnControlElement::run_logic(const Qel::HBHandle<Qel::StructInterface>&) {}

SpawnControlElement::Candidates::Candidates(const Qel::HBHandle<Qel::StructInterface>& params)
    : root_(member<Qel::StructInterface>(params, kNodeArray)), names_(member<Qel::ArrayInterface>(params, kChildren)) {
  // count_ stays 0 unless both members exist with the right kinds, so Count, Name and DeselectAll
  // see an empty set for malformed params.
  if (root_ && names_) count_ = names_->Entries();
}

bool SpawnControlElement::Candidates::Name(int index, checksum32& name) const {
  // The index is checked against count_ as taken at construction, not against the array's current
  // size.
  return index >= 0 && index < count_ && name_at(names_, index, name);
}

Qel::HBHandle<Qel::StructInterface> SpawnControlElement::Candidates::Node(int index) const {
  checksum32 name = 0;
  if (!Name(index, name)) return {};
  return node_named(root_, name);
}

void SpawnControlElement::Candidates::Deselect(int index) {
  if (const Qel::HBHandle<Qel::StructInterface> node = Node(index)) mark_branch(*this, node);
}

void SpawnControlElement::Candidates::DeselectAll() {
  // Each candidate is walked separately, but marked_ is shared, so a subtree reachable from
  // several candidates is switched off only once.
  for (int index = 0; index < count_; ++index) Deselect(index);
}

void SpawnControlElement::mark_branch(Candidates& tree, const Qel::HBHandle<Qel::StructInterface>& node) {
  // The insert result doubles as the visited test: a handle already in marked_ stops the walk
  // before anything is written. Example: A lists B and B lists A; marking A writes A, visits B and
  // writes B, then A's insert fails and the walk ends.
  if (!node || !tree.marked_.insert(node.GetHandle()).second) return;
  switch_off(node);
  const Qel::HBHandle<Qel::ArrayInterface> children = member<Qel::ArrayInterface>(node, kChildren);
  if (!children) return;
  for (int index = 0; index < children->Entries(); ++index) {
    checksum32 name = 0;
    // An unreadable child entry is skipped rather than ending the walk, so the rest of the branch
    // is still switched off.
    if (!name_at(children, index, name)) continue;
    if (const Qel::HBHandle<Qel::StructInterface> child = node_named(tree.root_, name)) mark_branch(tree, child);
  }
}

void RegisterSpawnControlElements() {
  // Does nothing when the factory does not exist yet, so it only has an effect once the factory
  // has been created.
  if (g_ElementFactory == nullptr) return;
  g_ElementFactory->RegisterElement("random_spawn_control", &RandomSpawnControlElement::s_Create,
                                    sizeof(RandomSpawnControlElement), RandomSpawnControlElement::kCount);
  g_ElementFactory->RegisterElement("quest_spawn_control", &QuestSpawnControlElement::s_Create,
                                    sizeof(QuestSpawnControlElement), QuestSpawnControlElement::kCount);
}

}  // namespace Obj
