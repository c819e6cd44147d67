/*
 * Provides the native module "sys", installed by SYS_Module from the native_info table. The
 * archive functions build "wad/NAME.wad" from a string argument and pass it to the archive
 * manager. A load that is not waited for becomes a host object of kind WadJob, which scripts poll
 * with WadLoading and drop with CancelWadLoad; ReleaseWadJobs lets go of any still held. The
 * memory functions read named fields of a struct argument by key checksum and forward them to the
 * memory manager. When a required argument or manager is missing, a function does nothing and
 * leaves the result untouched.
 */
#include "script/host/sys_module.h"

#include <cstdint>
#include <cstdio>

#include "core/async.h"
#include "core/crc.h"
#include "core/mem_manager.h"
#include "core/mem_region.h"
#include "core/system_time.h"
#include "core/wad_manager.h"
#include "script/host/host_objects.h"
#include "script/vm/qel_builtin_args.h"
#include "script/vm/qel_string.h"
#include "script/vm/qelvm_struct.h"

namespace Script {

namespace {

using Qel::Handle;
using Qel::HBHandle;
using Qel::Params;
using Qel::ThreadInterface;
using Qel::Variant;
using Qel::Builtin::Argument;

// Includes the terminator, so "wad/" plus the name plus ".wad" must come to at most 255
// characters.
constexpr size_t kArchivePathSize = 256;
// Used by CreateHeap when the struct has no "align".
constexpr uint8_t kDefaultHeapAlignment = 16;

// "wad/NAME.wad" for the string argument i; false when there is none or the path does not
// fit.
bool archive_path(const Params* params, int i, char (&path)[kArchivePathSize]) {
  HBHandle<Qel::StringInterface> name;
  if (!Argument(params, i, name) || !name) return false;
  // The name "level1" gives "wad/level1.wad", 14 characters. Output that snprintf had to cut short
  // is refused.
  const int length = std::snprintf(path, sizeof path, "wad/%s.wad", name->Text());
  return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// Callers check the handle before calling.
checksum32 ident_crc(const HBHandle<Qel::IdentInterface>& ident) { return ident->CRC(); }

// An identifier argument's checksum.
bool ident_argument(const Params* params, int i, checksum32& crc) {
  // On failure crc is left unchanged, so callers set a default first.
  HBHandle<Qel::IdentInterface> ident;
  if (!Argument(params, i, ident) || !ident) return false;
  crc = ident_crc(ident);
  return true;
}

// The struct argument 0, or empty.
HBHandle<Qel::StructInterface> struct_argument(const Params* params) {
  HBHandle<Qel::StructInterface> fields;
  // A failed read leaves fields empty, and every caller tests for that.
  Argument(params, 0, fields);
  return fields;
}

// A struct field read as T; false (out unchanged) when it is absent or of another type.
template <typename T>
bool field(const HBHandle<Qel::StructInterface>& fields, const char* key, T& out) {
  Variant value;
  // The key is hashed with the same CRC as the struct's keys. Whether the stored value suits T is
  // decided by Variant::Get.
  return fields->GetValueByKeyCRC(Crc::GenerateCRCFromString(key), value) && value.Get(out);
}

Wad::Job* job_argument(const Params* params) {
  Variant value;
  if (params == nullptr || !params->GetByIndex(0, value)) return nullptr;
  // Only a pointer that is still entered as a WadJob is found. One never entered, or already
  // removed, gives null.
  return static_cast<Wad::Job*>(HostObjects::Find(value, HostObjectKind::WadJob));
}

// Scripts receive a pointer value even when there is no job, just wrapping null.
Qel::UserPointer null_job() { return HostObjects::PointerTo(nullptr); }

// Blocks the main thread until the worker is done with the job, then deletes it.
void wait_for(Wad::Job* job) {
  while (!job->IsFinished()) Async::Sleep(1);
  // A waited-for job was never entered in HostObjects, so it is deleted here directly.
  delete job;
}

// A job still in the worker's hands is left to the manager, which deletes it when the
// worker is done.
void release(Wad::Job* job) {
  // The archive manager decides when the job's memory goes.
  if (Wad::g_Manager != nullptr) {
    Wad::g_Manager->ReleaseJob(job);
  } else {
    delete job;  // the manager's shut-down ended every job
  }
}

// Whether the job could be handed to scripts; one that cannot is let go of at once.
bool hand_out(Wad::Job* job) {
  // A job that cannot be entered is released at once, so it never leaks, and the script receives a
  // null pointer.
  if (HostObjects::Enter(HostObjectKind::WadJob, job)) return true;
  release(job);
  return false;
}

// Takes argument 0 as the archive name, optional argument 1 as the identifier of the data
// allocator, and optional argument 2 as the wait flag, which defaults to false. When waiting, the
// result is left untouched. Otherwise it is the job pointer or a null pointer.
void s_load_wad(Handle<ThreadInterface>, Params* params, Variant& result) {
  HBHandle<Qel::StringInterface> name;
  if (!Argument(params, 0, name) || !name) return;
  const bool wait = Qel::Builtin::ArgumentOr(params, 2, false);
  char path[kArchivePathSize];
  Wad::Job* job = nullptr;
  if (archive_path(params, 0, path) && Wad::g_Manager != nullptr) {
    checksum32 data_allocator = Mem::heap_main_front;
    // Leaves the main front heap in place when argument 1 is absent.
    ident_argument(params, 1, data_allocator);
    job = Wad::g_Manager->LoadWAD(path, nullptr, nullptr, data_allocator, Mem::heap_main_front,
                                  0);
  }
  if (wait) {
    if (job != nullptr) wait_for(job);
    return;
  }
  result = job != nullptr && hand_out(job) ? HostObjects::PointerTo(job) : null_job();
}

void s_wad_loading(Handle<ThreadInterface>, Params* params, Variant& result) {
  const Wad::Job* job = job_argument(params);
  // True only while a job that is still entered is unfinished; unknown or cancelled jobs read
  // false.
  result = job != nullptr && !job->IsFinished();
}

void s_unload_wad(Handle<ThreadInterface>, Params* params, Variant&) {
  char path[kArchivePathSize];
  if (Wad::g_Manager == nullptr || !archive_path(params, 0, path)) return;
  // Archives are keyed by the checksum of the full path, so the name must match the one given to
  // LoadWad.
  Wad::g_Manager->UnloadWAD(Crc::GenerateCRCFromString(path));
}

void s_is_wad_loaded(Handle<ThreadInterface>, Params* params, Variant& result) {
  char path[kArchivePathSize];
  result = Wad::g_Manager != nullptr && archive_path(params, 0, path) &&
           Wad::g_Manager->GetWAD(Crc::GenerateCRCFromString(path)) != nullptr;
}

void s_cancel_wad_load(Handle<ThreadInterface>, Params* params, Variant&) {
  Wad::Job* job = job_argument(params);
  if (job == nullptr) return;
  // Removing the job first means a second CancelWadLoad or a later ReleaseWadJobs no longer finds
  // it, so it is released only once.
  HostObjects::Remove(job);
  release(job);
}

// Scripts never give addresses: with "parent" the start is an offset inside that region,
// and the new region must lie wholly within it; without, only a start of 0 is taken, and
// the region's memory comes from the current allocator.
void s_allocate_region(Handle<ThreadInterface>, Params* params, Variant&) {
  // With a parent of 4096 bytes, start 4000 and size 200 give an end of 4200 and are refused,
  // while start 0 and size 4096 fit. The sum is taken in size_t after start >= 0 and size > 0 have
  // been checked.
  const HBHandle<Qel::StructInterface> fields = struct_argument(params);
  if (!fields || Mem::g_Manager == nullptr) return;
  HBHandle<Qel::IdentInterface> name;
  int start = 0;
  int size = 0;
  if (!field(fields, "name", name) || !name || !field(fields, "start", start) ||
      !field(fields, "size", size) || start < 0 || size <= 0) {
    return;
  }
  void* memory = nullptr;
  HBHandle<Qel::IdentInterface> parent_name;
  if (field(fields, "parent", parent_name) && parent_name) {
    const Mem::Region* parent = Mem::g_Manager->GetRegion(ident_crc(parent_name));
    if (parent == nullptr) return;
    const size_t end = static_cast<size_t>(start) + static_cast<size_t>(size);
    if (end > parent->GetSize()) return;
    memory = static_cast<uint8_t*>(parent->GetStartAddress()) + start;
  } else if (start != 0) {
    return;
  }
  Mem::g_Manager->AllocateRegion(static_cast<size_t>(size), ident_crc(name), memory, true,
                                 name->Text());
}

void s_deallocate_region(Handle<ThreadInterface>, Params* params, Variant&) {
  const HBHandle<Qel::StructInterface> fields = struct_argument(params);
  HBHandle<Qel::IdentInterface> name;
  if (!fields || Mem::g_Manager == nullptr || !field(fields, "name", name) || !name) return;
  // Only an existing region is deallocated.
  if (Mem::g_Manager->GetRegion(ident_crc(name)) != nullptr) {
    Mem::g_Manager->DeallocateRegion(ident_crc(name));
  }
}

void s_create_heap(Handle<ThreadInterface>, Params* params, Variant&) {
  const HBHandle<Qel::StructInterface> fields = struct_argument(params);
  HBHandle<Qel::IdentInterface> name;
  HBHandle<Qel::IdentInterface> region_name;
  if (!fields || Mem::g_Manager == nullptr || !field(fields, "name", name) || !name ||
      !field(fields, "region", region_name) || !region_name) {
    return;
  }
  Mem::Region* region = Mem::g_Manager->GetRegion(ident_crc(region_name));
  if (region == nullptr) return;
  // The alignment defaults to 16 and front allocation to true when those fields are absent.
  int align = kDefaultHeapAlignment;
  field(fields, "align", align);
  bool front = true;
  field(fields, "front_allocating", front);
  Mem::g_Manager->CreateHeap(region, ident_crc(name), static_cast<uint8_t>(align), front,
                             name->Text());
}

void s_destroy_heap(Handle<ThreadInterface>, Params* params, Variant&) {
  const HBHandle<Qel::StructInterface> fields = struct_argument(params);
  HBHandle<Qel::IdentInterface> name;
  if (!fields || Mem::g_Manager == nullptr || !field(fields, "name", name) || !name) return;
  // Only an existing allocator is destroyed.
  if (Mem::g_Manager->GetAllocator(ident_crc(name)) != nullptr) {
    Mem::g_Manager->DestroyAllocator(ident_crc(name));
  }
}

void s_use_allocator(Handle<ThreadInterface>, Params* params, Variant&) {
  checksum32 allocator = 0;
  // Without an identifier argument the current allocator stays as it is.
  if (Mem::g_Manager == nullptr || !ident_argument(params, 0, allocator)) return;
  Mem::g_Manager->UseAllocator(allocator, false);
}

void s_release_allocator(Handle<ThreadInterface>, Params*, Variant&) {
  if (Mem::g_Manager != nullptr) Mem::g_Manager->ReleaseAllocator();
}

void s_get_system_time(Handle<ThreadInterface>, Params*, Variant& result) {
  // The engine's system time, given to scripts as an int.
  result = static_cast<int>(Tmr::GetSystemTime());
}

}  // namespace

// The null entry ends the table.
const Qel::NativeFunctionInfo native_info[] = {
    {"LoadWad", &s_load_wad, 0},
    {"WadLoading", &s_wad_loading, 0},
    {"UnloadWad", &s_unload_wad, 0},
    {"IsWadLoaded", &s_is_wad_loaded, 0},
    {"CancelWadLoad", &s_cancel_wad_load, 0},
    {"AllocateRegion", &s_allocate_region, 0},
    {"DeallocateRegion", &s_deallocate_region, 0},
    {"CreateHeap", &s_create_heap, 0},
    {"DestroyHeap", &s_destroy_heap, 0},
    {"UseAllocator", &s_use_allocator, 0},
    {"ReleaseAllocator", &s_release_allocator, 0},
    {"GetSystemTime", &s_get_system_time, 0},
    {nullptr, nullptr, 0},
};

const Qel::ModuleInstaller SYS_Module("sys", native_info);

void ReleaseWadJobs() {
  while (void* job = HostObjects::TakeAny(HostObjectKind::WadJob)) release(static_cast<Wad::Job*>(job));
}

}  // namespace Script
