#pragma once
// Save files: the portable front of the game's four save slots. It keeps the scripts'
// callbacks, chooses the buffer a load goes into, restores the sections a load asks for and
// reports every result to the scripts (module "memcard"). The console implementation
// (core/x_memcard_man.h) does the storage work; a failure leaves its reason in the error
// code, which scripts read through "GetSaveLoadError".
//
// The saved bytes are the game state's save block, written and read whole.
//
// Main thread only; every call blocks for the storage calls it makes.

#include <cstdint>

#include "core/mem.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qel_module_installer.h"
#include "script/vm/qel_native.h"

namespace Qel {
class FunctionInterface;
class StructInterface;
}  // namespace Qel

namespace Memcard {

// Error codes; a success leaves the code as it was.
inline constexpr int kErrorGeneral = 0;
inline constexpr int kErrorFileNotFound = 1;
inline constexpr int kErrorBadData = 2;
inline constexpr int kErrorAuthentication = 3;
inline constexpr int kErrorInsufficientSpace = 4;
inline constexpr int kErrorInsufficientBlocks = 5;
inline constexpr int kErrorAllocationFailed = 6;

// The script identifier of an error code ("vMC_ERROR_General" ...); null for other codes.
const char* ErrorIdentifier(int code);

// One request: the three texts are for platforms that show them (the console does not).
struct SaveData {
  char title[128] = {};
  char name[128] = {};
  char details[1024] = {};
  void* data = nullptr;  // the block to write, or the buffer to read into
  uint32_t size = 0;
};

// The game state's live save block (data and size) into `data`: false, with `data` left
// empty, when there is none.
bool GetSaveBlock(SaveData& data);

class Manager : public Mem::Allocated {
 public:
  // Makes the console implementation once and starts the storage library (on every call).
  // True.
  static bool Setup();
  static void Shutdown();

  virtual ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  virtual bool AutoLoad(SaveData* data, int slot) = 0;
  virtual bool AutoSave(SaveData* data, int slot) = 0;
  // Load and Save report through LoadCallback and SaveCallback.
  virtual bool Load(SaveData* data, int slot) = 0;
  virtual bool Save(SaveData* data, int slot) = 0;
  // Every slot and the banner.
  virtual bool Delete() = 0;
  virtual bool Delete(int slot);

  // The buffer a load fills, `size` its length (the save block's): a separate buffer when
  // the load struct asks for single sections, else the live save block. Null when there
  // is no save block, or when the separate buffer cannot be had (error 6).
  void* GetLoadBuffer(uint32_t& size);
  // Restores the sections asked for from a successful load, frees the separate buffer and
  // calls the script's load callback.
  void LoadCallback(bool success, bool retry, int slot);
  void SaveCallback(bool success, bool retry);

  // Argument 1 as the callback function and argument 2 as its struct, each only when it is
  // there and of that type.
  void SetLoadCallback(const Qel::Params* params);
  void SetSaveCallback(const Qel::Params* params);
  void SetDeleteCallback(const Qel::Params* params);

  int GetErrorCode() const { return error_; }
  void SetErrorCode(int code) { error_ = code; }

 protected:
  Manager() = default;

  int error_ = kErrorGeneral;

 private:
  struct Callback {
    Qel::HBHandle<Qel::FunctionInterface> function;
    Qel::HBHandle<Qel::StructInterface> params;
  };

  static void set_callback(Callback& callback, const Qel::Params* params);
  // The struct's flag field; false when it is absent or not a boolean.
  static bool flag(const Qel::HBHandle<Qel::StructInterface>& params, const char* name);
  // Calls the function with the struct, or with no argument without one.
  static void call(const Callback& callback);
  bool wants_sections() const;
  void restore_sections() const;
  void free_load_buffer();

  Callback load_;
  Callback save_;
  Callback delete_;  // kept for the scripts; no operation reports a delete
  void* load_buffer_ = nullptr;
  uint32_t load_buffer_size_ = 0;
};

extern Manager* g_Manager;

// "Load", "Save", "Delete", "GetSaveLoadError".
extern const Qel::NativeFunctionInfo memcard_native_info[];
// Module "memcard", no script file.
extern const Qel::ModuleInstaller MEMCARD_Module;

}  // namespace Memcard
