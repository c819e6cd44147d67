/*
 * Implements the binary search behind GameData and the natives of the module "game_data". Each
 * native reads argument 0 as an identifier, takes its CRC as the key and finds the table through
 * g_Manager, then reads or writes that record. A missing store, argument or key leaves the result
 * unset or the record unchanged.
 */
#include "engine/game_data.h"

#include "script/vm/qel_builtin_args.h"

namespace GameData {

// Never assigned here; every native does nothing while it is null.
Manager* g_Manager = nullptr;

int GameData::GetIndex(uint32_t key) const {
  // An unset or empty table has no index.
  if (records_ == nullptr || count_ == 0) return -1;
  // Signed bounds: high falls to -1 when the key is below the first record.
  int64_t low = 0;
  int64_t high = int64_t{count_} - 1;
  // Keys {10, 20, 30}, key 25: mid 1 finds 20, low becomes 2; mid 2 finds 30, high becomes 1; the
  // loop ends with -1.
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    const uint32_t found = records_[mid].key;
    if (found == key) return static_cast<int>(mid);
    if (key < found) {
      high = mid - 1;
    } else {
      low = mid + 1;
    }
  }
  return -1;
}

// ---- "game_data" --------------------------------------------------------------------------

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::ValueArgument;

// The store's table and the key of the name in argument 0, when both are there.
GameData* table_and_key(const Params* params, uint32_t& key) {
  Qel::HBHandle<Qel::IdentInterface> name;
  // Fails when argument 0 cannot be read as an identifier or the handle is empty.
  if (g_Manager == nullptr || !Qel::Builtin::Argument(params, 0, name) || !name) return nullptr;
  key = name->CRC();
  return &g_Manager->data;
}

template <Value T>
void get(const Params* params, Variant& result) {
  uint32_t key = 0;
  GameData* data = table_and_key(params, key);
  T value{};
  // The value is copied into result only on success, so a failed read leaves result as the machine
  // passed it.
  if (data != nullptr && data->GetVariable(key, value)) result = value;
}

// Argument 1 must be of exactly that type: an integer is no number and a number no integer.
template <Value T>
void set(const Params* params, int type) {
  uint32_t key = 0;
  GameData* data = table_and_key(params, key);
  const Variant argument = ValueArgument(params, 1);
  T value{};
  // The type is checked before conversion, so SetFloatingPointVariable given the integer 3 changes
  // nothing rather than storing 3.0.
  if (data == nullptr || argument.Type() != type || !argument.Get(value)) return;
  data->SetVariable(key, value);
}

void s_get_boolean(Handle<ThreadInterface>, Params* params, Variant& result) {
  get<bool>(params, result);
}
void s_set_boolean(Handle<ThreadInterface>, Params* params, Variant&) {
  set<bool>(params, Qel::VarType::Boolean);
}
void s_get_integer(Handle<ThreadInterface>, Params* params, Variant& result) {
  get<int>(params, result);
}
void s_set_integer(Handle<ThreadInterface>, Params* params, Variant&) {
  set<int>(params, Qel::VarType::Integer);
}
void s_get_float(Handle<ThreadInterface>, Params* params, Variant& result) {
  get<float>(params, result);
}
void s_set_float(Handle<ThreadInterface>, Params* params, Variant&) {
  set<float>(params, Qel::VarType::Number);
}

// An identifier is kept as its checksum and read back as that integer.
void s_get_identifier(Handle<ThreadInterface>, Params* params, Variant& result) {
  uint32_t key = 0;
  GameData* data = table_and_key(params, key);
  unsigned int checksum = 0;
  // The stored bits come back as a signed integer, so a checksum above 0x7FFFFFFF reads as
  // negative.
  if (data != nullptr && data->GetVariable(key, checksum)) result = static_cast<int>(checksum);
}

void s_set_identifier(Handle<ThreadInterface>, Params* params, Variant&) {
  uint32_t key = 0;
  GameData* data = table_and_key(params, key);
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (data == nullptr || !Qel::Builtin::Argument(params, 1, ident) || !ident) return;
  // All four slot bytes take the identifier's CRC.
  data->SetVariable(key, static_cast<unsigned int>(ident->CRC()));
}

}  // namespace

// One entry per native; the all-null entry ends the table.
const Qel::NativeFunctionInfo native_info[] = {
    {"GetBooleanVariable", &s_get_boolean, 0},
    {"SetBooleanVariable", &s_set_boolean, 0},
    {"GetIntegerVariable", &s_get_integer, 0},
    {"SetIntegerVariable", &s_set_integer, 0},
    {"GetFloatingPointVariable", &s_get_float, 0},
    {"SetFloatingPointVariable", &s_set_float, 0},
    {"GetIdentifierVariable", &s_get_identifier, 0},
    {"SetIdentifierVariable", &s_set_identifier, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller GameDataInstaller("game_data", native_info);

}  // namespace GameData
