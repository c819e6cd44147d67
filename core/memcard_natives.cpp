// The script module "memcard": loads, saves and deletes of the save slots, and the reason
// of the last failure.

#include <cstdio>

#include "core/memcard_man.h"
#include "script/host/script_manager.h"
#include "script/vm/qel_builtin_args.h"

namespace Memcard {

namespace {

using Qel::Handle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::Argument;
using Qel::Builtin::ArgumentOr;

// A request with the texts the natives always give.
void describe(SaveData& data) {
  std::snprintf(data.title, sizeof data.title, "%s", "Name of Game Title");
  std::snprintf(data.name, sizeof data.name, "%s", "Name of Save");
  std::snprintf(data.details, sizeof data.details, "%s", "Save details\nMore details\nEven more details");
}

void s_load(Handle<ThreadInterface>, Params* params, Variant&) {
  if (g_Manager == nullptr) return;
  const int slot = ArgumentOr(params, 0, 0);
  g_Manager->SetLoadCallback(params);
  SaveData data;
  describe(data);
  data.data = g_Manager->GetLoadBuffer(data.size);
  if (data.data == nullptr) {
    // Nothing to read into: no save block, or no memory for the separate buffer (error 6).
    if (data.size == 0) g_Manager->SetErrorCode(kErrorGeneral);
    g_Manager->LoadCallback(false, false, slot);
    return;
  }
  g_Manager->Load(&data, slot);
}

void s_save(Handle<ThreadInterface>, Params* params, Variant&) {
  if (g_Manager == nullptr) return;
  const int slot = ArgumentOr(params, 0, 0);
  g_Manager->SetSaveCallback(params);
  SaveData data;
  describe(data);
  // Without a save block the request is empty and the manager refuses it.
  GetSaveBlock(data);
  g_Manager->Save(&data, slot);
}

void s_delete(Handle<ThreadInterface>, Params* params, Variant&) {
  if (g_Manager == nullptr) return;
  g_Manager->SetDeleteCallback(params);
  int slot = 0;
  if (Argument(params, 0, slot)) {
    g_Manager->Delete(slot);
  } else {
    g_Manager->Delete();
  }
}

void s_get_save_load_error(Handle<ThreadInterface>, Params*, Variant& result) {
  if (g_Manager == nullptr || Script::g_Manager == nullptr) return;
  const char* identifier = ErrorIdentifier(g_Manager->GetErrorCode());
  if (identifier != nullptr) result = Script::g_Manager->GetIdent(identifier);
}

}  // namespace

const Qel::NativeFunctionInfo memcard_native_info[] = {
    {"Load", &s_load, 0},
    {"Save", &s_save, 0},
    {"Delete", &s_delete, 0},
    {"GetSaveLoadError", &s_get_save_load_error, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller MEMCARD_Module("memcard", memcard_native_info);

}  // namespace Memcard
