/*
 * Implements the portable half of the save manager: script callbacks, the choice of load buffer,
 * section restore and error names. A load takes its target from GetLoadBuffer, the console
 * implementation fills it, and LoadCallback then restores the flagged sections, frees the separate
 * buffer and writes success, should_retry and slot into the script's struct before calling the
 * script function. Saves report the same way without a buffer. load_buffer_ is the state
 * GetLoadBuffer and LoadCallback share.
 */
#include "core/memcard_man.h"

#include "core/crc.h"
#include "core/x_memcard_man.h"
#include "engine/gamestate.h"
#include "platform/nand.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qelvm_array.h"
#include "script/vm/qelvm_function.h"
#include "script/vm/qelvm_struct.h"

namespace Memcard {

// Set by Setup to the console implementation and cleared by Shutdown.
Manager* g_Manager = nullptr;

namespace {

using Qel::HBHandle;

// The sections a load can restore one by one: the struct's flag and the section's name.
struct SectionFlag {
  const char* flag;
  const char* section;
};
// The table's order is the order in which restore_sections restores.
constexpr SectionFlag kSectionFlags[] = {
    {"load_player_heap", "player"},
    {"load_global_heap", "global"},
    {"load_levels_heap", "levels"},
};

// Indexed by the error code: kErrorBadData, 2, gives "vMC_ERROR_BadData".
constexpr const char* kErrorIdentifiers[] = {
    "vMC_ERROR_General",          "vMC_ERROR_FileNotFound",        "vMC_ERROR_BadData",
    "vMC_ERROR_Authentication",   "vMC_ERROR_InsufficientSpace",   "vMC_ERROR_InsufficientBlocks",
    "vMC_ERROR_AllocationFailed",
};

template <typename T>
bool set_field(const HBHandle<Qel::StructInterface>& fields, const char* name, T field) {
  Qel::Variant value;
  value = field;
  return fields->AddValueByIdentString(name, value, false, false);
}

}  // namespace

const char* ErrorIdentifier(int code) {
  constexpr int kCount = sizeof kErrorIdentifiers / sizeof kErrorIdentifiers[0];
  // Seven names; a code of 7 or -1 gives null, and GetSaveLoadError then leaves its result unset.
  return code >= 0 && code < kCount ? kErrorIdentifiers[code] : nullptr;
}

bool GetSaveBlock(SaveData& data) {
  const Obj::GameStateManager* state = Obj::g_GameStateManager;
  data.data = state != nullptr ? state->GetSaveData(0) : nullptr;
  data.size = state != nullptr ? state->GetSaveDataSize(0) : 0;
  // Only block 0 is used, and a pointer without a size (or the reverse) counts as no block at all.
  if (data.data != nullptr && data.size != 0) return true;
  data.data = nullptr;
  data.size = 0;
  return false;
}

bool Manager::Setup() {
  // A second Setup keeps the existing manager but still starts the storage library again.
  if (g_Manager == nullptr) {
    g_WiiManager = new WiiManager;
    g_Manager = g_WiiManager;
  }
  Plat::Nand::Init();
  return true;
}

void Manager::Shutdown() {
  // The virtual destructor runs free_load_buffer, so a pending separate buffer is released here
  // too.
  delete g_Manager;
  g_Manager = nullptr;
  g_WiiManager = nullptr;
}

Manager::~Manager() { free_load_buffer(); }

// The base version does nothing and reports success.
bool Manager::Delete(int /*slot*/) { return true; }

bool Manager::flag(const HBHandle<Qel::StructInterface>& params, const char* name) {
  Qel::Variant value;
  bool set = false;
  // The field is found by the CRC of its name; a missing field, a non-boolean value and false all
  // give false.
  return params && params->GetValueByKeyCRC(Crc::GenerateCRCFromString(name), value) && value.Get(set) && set;
}

bool Manager::wants_sections() const {
  for (const SectionFlag& section : kSectionFlags) {
    if (flag(load_.params, section.flag)) return true;
  }
  return false;
}

void* Manager::GetLoadBuffer(uint32_t& size) {
  SaveData block;
  const bool present = GetSaveBlock(block);
  size = block.size;
  if (!present) return nullptr;
  // A whole-state load reads straight into the live block, with no copy.
  if (!wants_sections()) return block.data;
  // A buffer of another size is freed and remade; one of the same size is reused.
  if (load_buffer_ != nullptr && load_buffer_size_ != size) free_load_buffer();
  if (load_buffer_ == nullptr) {
    load_buffer_ = Mem::Alloc(size);
    if (load_buffer_ == nullptr) {
      // `size` still holds the block's size, which lets the caller tell this failure from a
      // missing block.
      error_ = kErrorAllocationFailed;
      return nullptr;
    }
    load_buffer_size_ = size;
  }
  return load_buffer_;
}

void Manager::restore_sections() const {
  Obj::GameStateManager* state = Obj::g_GameStateManager;
  if (state == nullptr || load_buffer_ == nullptr) return;
  for (const SectionFlag& section : kSectionFlags) {
    if (!flag(load_.params, section.flag)) continue;
    // Each flagged section is taken from the whole buffer by the CRC of its section name:
    // load_global_heap set restores "global".
    state->RestoreSaveSection(static_cast<const char*>(load_buffer_), load_buffer_size_,
                              Crc::GenerateCRCFromString(section.section));
  }
}

void Manager::free_load_buffer() {
  Mem::Free(load_buffer_);
  load_buffer_ = nullptr;
  load_buffer_size_ = 0;
}

void Manager::call(const Callback& callback) {
  if (!callback.function || Script::g_Manager == nullptr) return;
  if (!callback.params) {
    // Without a struct the function runs with no arguments.
    Script::g_Manager->ExecuteScript(callback.function, static_cast<Qel::Params*>(nullptr));
    return;
  }
  // The struct is passed as the one element of a fresh argument array.
  HBHandle<Qel::ArrayInterface> arguments = Script::g_Manager->NewArray(1);
  if (!arguments) return;
  Qel::Variant params;
  params = callback.params;
  arguments->SetValueByIndex(0, params);
  Script::g_Manager->ExecuteScript(callback.function, arguments);
}

void Manager::LoadCallback(bool success, bool retry, int slot) {
  // Restoring must come before the free, or the loaded bytes are gone. The flags live in the
  // struct, so without one nothing is restored.
  if (success && load_.params) restore_sections();
  free_load_buffer();
  // The buffer is already freed, even when no script function waits.
  if (!load_.function) return;
  if (load_.params) {
    set_field(load_.params, "success", success);
    set_field(load_.params, "should_retry", retry);
    set_field(load_.params, "slot", slot);
  }
  call(load_);
}

void Manager::SaveCallback(bool success, bool retry) {
  if (!save_.function) return;
  if (save_.params) {
    set_field(save_.params, "success", success);
    set_field(save_.params, "should_retry", retry);
  }
  call(save_);
}

void Manager::set_callback(Callback& callback, const Qel::Params* params) {
  HBHandle<Qel::FunctionInterface> function;
  // A missing or wrongly typed argument leaves the earlier function or struct in place.
  if (Qel::Builtin::Argument(params, 1, function) && function) callback.function = function;
  HBHandle<Qel::StructInterface> fields;
  if (Qel::Builtin::Argument(params, 2, fields) && fields) callback.params = fields;
}

void Manager::SetLoadCallback(const Qel::Params* params) { set_callback(load_, params); }
void Manager::SetSaveCallback(const Qel::Params* params) { set_callback(save_, params); }
void Manager::SetDeleteCallback(const Qel::Params* params) { set_callback(delete_, params); }

}  // namespace Memcard
