/*
 * Builds a modulator tree from a script struct. CreateModulatorTree reads a field either as a
 * constant or as a description struct. new_modulator picks the node kind from the description's
 * "type" identifier, and each node builder calls CreateModulatorTree again for its sub-value
 * fields, so trees nest to any depth. The lerp-list node takes its key-frame list from
 * CreateLerpList.
 */
#include "script/host/modulator_tree.h"

#include "core/crc.h"
#include "script/host/lerp_list.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"

namespace Script {

namespace {

// The "type" names.
constexpr checksum32 kLerpList = 0x0062A192;   // "mod_lerplist"
constexpr checksum32 kRandom = 0x9D731A55;     // "mod_random"
constexpr checksum32 kAdd = 0x8CD7D4A7;        // "mod_add"
constexpr checksum32 kMultiply = 0xF088E207;   // "mod_multiply"
constexpr checksum32 kSine = 0x7DC19085;       // "mod_sine"
constexpr checksum32 kCosine = 0x57A2D068;     // "mod_cosine"
constexpr checksum32 kUserParam = 0x2ED79CAE;  // "mod_userparam"

using Fields = Qel::HBHandle<Qel::StructInterface>;

// False when the struct handle is empty or lacks the field.
bool field(const Fields& fields, const char* name, Qel::Variant& value) {
  return fields && fields->GetValueByKeyCRC(Crc::GenerateCRCFromString(name), value);
}

bool type_of(const Fields& fields, checksum32& type) {
  Qel::Variant value;
  Qel::HBHandle<Qel::IdentInterface> ident;
  // The type must read as an identifier handle; anything else makes the description unusable.
  if (!field(fields, "type", value) || !value.Get(ident) || !ident) return false;
  type = ident->CRC();
  return true;
}

Spt::Modulator* new_lerp_list(const Fields& fields) {
  Lerp::KeyframeList<float>* list = nullptr;
  // Keys come from "value" and "value_times"; without times the list is one key of 0.0.
  CreateLerpList<float>(&list, fields, "value", 0.0f, &ReadFloatCB);
  auto* modulator = new Spt::ModulatorLerpList(list);
  if (modulator == nullptr) {
    Spt::ModulatorLerpList owner(list);  // frees the list as the modulator would
    return nullptr;
  }
  // The position in the list is itself a tree, read from "time".
  CreateModulatorTree(modulator->Input(), fields, "time");
  return modulator;
}

Spt::Modulator* new_user_param(const Fields& fields) {
  Qel::Variant value;
  int index = 0;
  // Only an integer index counts: 2.0 gives no node, so the field keeps its earlier value.
  if (!field(fields, "index", value) || !value.Is(Qelvm::VType::Integer) || !value.Get(index)) return nullptr;
  return new Spt::ModulatorUserParam(static_cast<uint32_t>(index));
}

// A node of two sub-values, read in their order.
template <class Node>
Spt::Modulator* new_pair(const Fields& fields, const char* first, const char* second) {
  auto* node = new Node;
  if (node == nullptr) return nullptr;
  CreateModulatorTree(node->A(), fields, first);
  CreateModulatorTree(node->B(), fields, second);
  return node;
}

Spt::Modulator* new_random(const Fields& fields) {
  auto* node = new Spt::ModulatorRandom;
  if (node == nullptr) return nullptr;
  CreateModulatorTree(node->Low(), fields, "Min");
  CreateModulatorTree(node->High(), fields, "Max");
  return node;
}

template <class Node>
Spt::Modulator* new_angle(const Fields& fields) {
  auto* node = new Node;
  if (node != nullptr) CreateModulatorTree(node->Angle(), fields, "Angle");
  return node;
}

// Null for an unknown type.
Spt::Modulator* new_modulator(checksum32 type, const Fields& fields) {
  switch (type) {
    case kLerpList: return new_lerp_list(fields);
    case kRandom: return new_random(fields);
    case kAdd: return new_pair<Spt::ModulatorAdd>(fields, "Addend1", "Addend2");
    case kMultiply: return new_pair<Spt::ModulatorMultiply>(fields, "Factor1", "Factor2");
    case kSine: return new_angle<Spt::ModulatorSine>(fields);
    case kCosine: return new_angle<Spt::ModulatorCosine>(fields);
    case kUserParam: return new_user_param(fields);
    default: return nullptr;
  }
}

}  // namespace

void CreateModulatorTree(Spt::ModulatableValue& out, const Fields& fields, const char* name) {
  Qel::Variant value;
  if (!field(fields, name, value)) return;
  float constant = 0.0f;
  // A number is tried first, so a numeric field always becomes a constant and never a description.
  if (value.Get(constant)) {
    out = constant;
    return;
  }
  Fields description;
  checksum32 type = 0;
  if (!value.Get(description) || !description || !type_of(description, type)) return;
  Spt::Modulator* modulator = new_modulator(type, description);
  // An unknown type, or a node that could not be built, also leaves `out` as it was.
  if (modulator != nullptr) out = *modulator;
}

}  // namespace Script
