/*
 * Builds and runs the script machine's core. Create allocates the object, claims a handle space
 * for it, and only then constructs it in place. Init builds the banks in dependency order, creates
 * the item heap over the space's id range, and interns the predefined identifiers. uninit tears
 * everything down in the reverse order and runs again from the destructor. The public image, enum
 * and string calls go through the initialisation test before reaching their banks, and the
 * fixed-object table gives modules and threads stable ids inside the machine's space.
 */
#include "script/vm/qelvm_machine.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"
#include "script/vm/qelvm_thread.h"
#include "script/vm/vur_crc.h"

namespace Qelvm {

namespace {

// 2,048 characters of message plus the terminating null.
constexpr int kMessageBuffer = 2049;

// The build options scripts can test as enum values: an option's bit when this build has
// it, 0 when it does not.
Qel::EnumItem s_global_enum_items[] = {
    {0, "__QEL_OPT_64BIT_INTEGERS__", 0},
    {0, "__QEL_OPT_64BIT_NUMBERS__", 0},
    {0, "__QEL_OPT_ACCESS_EXCEPTIONS__", 0x100},
    {0, "__QEL_OPT_CRC_IDENTS__", 0},
    {0, "__QEL_OPT_DEBUG__", 0},
    {0, "__QEL_OPT_DEBUGGER__", 0},
    {0, "__QEL_OPT_GC_REFCOUNTING__", 0},
    {0, "__QEL_OPT_HBHEAPS__", 8},
    {0, "__QEL_OPT_LARGE_REFS__", 0},
    {0, "__QEL_OPT_NO_EXCEPTIONS__", 0},
    {0, "__QEL_OPT_PROFILING__", 0},
    {0, "__QEL_OPT_REF_EXCEPTIONS__", 0x400},
    {0, "__QEL_OPT_REMOVE_DEPRECATED__", 0},
    {0, "__QEL_OPT_USER_HANDLES__", 0},
    {0, "__QEL_OPT_USER_HBHANDLES__", 0},
    {0, "__QEL_OPT_VALUE_EXCEPTIONS__", 0x200},
    {0, "__VYX_DEBUG__", 0},
    {0, "__VUR_OPT_ASSERT__", 0},
    {0, "__VUR_OPT_MEM_DEBUG__", 0},
    {0, "__VUR_OPT_MEM_GLOBAL__", 0},
    {0, "__VUR_OPT_MEM_STATS__", 0},
    {0, "__VUR_OPT_USE_STD_LIBS__", 0},
    {0, nullptr, 0},
};
// Init adds this set to the enum bank only after it marks the machine initialised; the items end
// at the entry with a null name.
Qel::Enums s_global_enums = {"QelGlobalEnums", s_global_enum_items};

// Interned in this order by Init.
constexpr const char* kPredefinedNames[] = {"_module", "_base", "_init", "_deinit", "_class"};
// Each entry indexes both kPredefinedNames and predefined_, so every slot keeps its Predefined
// position (kModule is 0, and so on) whatever the order of interning.
constexpr int kInternOrder[] = {1, 4, 0, 2, 3};
// The fixed-object table's first capacity; each growth doubles it, giving 16, 32, 64 and so on.
constexpr uint32_t kLeastFixedObjects = 16;

// Allocates a fixed block aligned for Bank and constructs the bank in it with the forwarded
// arguments; null when the allocation fails, which Init's null checks catch.
template <typename Bank, typename... Args>
Bank* new_bank(VUR::MemManager& memory, Args&&... args) {
  void* block =
      memory.Allocate(sizeof(Bank), VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Bank)));
  return block ? new (block) Bank(static_cast<Args&&>(args)...) : nullptr;
}

// Nulls the caller's pointer after the delete, so later code and a second uninit see the bank as
// gone.
template <typename Bank>
void delete_bank(VUR::MemManager& memory, Bank*& bank) {
  VUR::DeleteOn<Bank>(&memory, bank);
  bank = nullptr;
}

}  // namespace

// Null when memory is null, when the allocation fails, or when no handle space is free; in the
// last case the block is freed first.
Machine* Machine::Create(VUR::Memory* memory) {
  if (!memory) return nullptr;
  void* block = memory->Allocate(
      sizeof(Machine), VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Machine)));
  if (!block) return nullptr;
  // The space is the machine's from the start; nothing resolves its ids before Init.
  const uint32_t space = HandleSpace::Claim(static_cast<Machine*>(block));
  if (!space) {
    memory->Free(block);
    return nullptr;
  }
  // Construction happens in the claimed block; Delete undoes this by running the destructor and
  // freeing the same block.
  return new (block) Machine(memory, space);
}

}  // namespace Qelvm

// The public factory, with the same null cases as Machine::Create.
Qel::MachineInterface* Qel::CreateMachine(VUR::Memory* memory) {
  return Qelvm::Machine::Create(memory);
}

namespace Qelvm {

// MachineBaseData is the first base, so base_data_ exists before MachineInterface is given its
// address.
Machine::Machine(VUR::Memory* memory, uint32_t space)
    : Qel::MachineInterface(&base_data_, memory),
      space_(space),
      endian_(std::endian::native == std::endian::big ? 1 : 0) {
  // Installs the null hook so that debugger_ always holds callable handlers.
  DetachDebugger();
}

void Machine::DetachDebugger() {
  AttachDebugger({nullptr, [](void*, Thread*) { return 0; }, [](void*, Thread*) { return false; }});
}

unsigned Machine::MemoryUsed(const Variant& value) { return value.MemoryUsed(); }

// uninit also runs here when Init never ran or failed; banks it already deleted are null by then.
Machine::~Machine() {
  uninit();
  HandleSpace::Free(space_);
}

// The memory pointer is read before the destructor, because data_ is reached through this object.
void Machine::Delete() {
  VUR::Memory* memory = data_->memory;
  this->~Machine();
  memory->Free(this);
}

xbool Machine::Init() {
  if (data_->initialised) {
    ReportWarning("Qel::Machine already initialized.");
    return true;
  }
  // Tracking is requested, then the flag is set to whether the memory actually tracks.
  if (data_->tracking) {
    BaseMemory().EnableTracking(true);
    data_->tracking = BaseMemory().IsTracking();
  }
  strings_ = new_bank<StringBank>(BaseMemory(), this);
  idents_ = new_bank<IdentBank>(BaseMemory(), this);
  enums_ = new_bank<EnumsBank>(BaseMemory(), this);
  infos_ = new_bank<ImageInfoBank>(BaseMemory(), static_cast<ImageMachine&>(*this));
  maps_ = new_bank<IndexMapBank>(BaseMemory(), static_cast<ImageMachine&>(*this));
  // The image bank needs both the info bank and the map bank; if either is missing, images_ stays
  // null and the test below fails Init.
  if (infos_ && maps_) {
    images_ = new_bank<ImageBank>(BaseMemory(), static_cast<ImageMachine&>(*this), *infos_, *maps_);
  }
  heap_.SetExceptionHandler(&Machine::s_memory_exception);
  heap_.SetExceptionUserData(this);
  // Limits the heap's handle ids to this machine's space, keeping them apart from other machines'
  // ids.
  heap_.SetHandleIdRange(HandleSpace::Base(space_), HandleSpace::Last(space_));
  heap_.Create(handles_, handle_grow_, heap_size_, heap_chunk_, min_grow_, kHeapFlags,
               &BaseMemory(), data_->tracking);
  // The short-circuit order matters: the table sizes apply before modules and threads are built,
  // and the identifiers are interned last. Any failure undoes everything through uninit.
  if (!strings_ || !idents_ || !enums_ || !images_ || !strings_->Init(string_table_size_) ||
      !idents_->Init(ident_table_size_) || !init_modules() || !init_threads() ||
      !intern_predefined()) {
    uninit();
    return false;
  }
  data_->initialised = true;
  // Whether the add succeeds does not change the result of Init.
  enums_->Add(&s_global_enums);
  return true;
}

// Stops at the first identifier that fails to intern; the slots already filled are released later
// by uninit.
bool Machine::intern_predefined() {
  for (const int which : kInternOrder) {
    predefined_[which] = idents_->GetIdent(kPredefinedNames[which], nullptr);
    if (!predefined_[which]) return false;
  }
  return true;
}

bool Machine::check_init(const char* operation) const {
  if (data_->initialised) return true;
  ReportError("Qel::MachineInterface::%s() must be called *after* Qel::MachineInterface::Init()",
              operation);
  return false;
}

bool Machine::RegisterEnums(Qel::Enums* enums) {
  // The initialisation test runs first, so calling before Init is reported even when enums is
  // null.
  return check_init("RegisterEnums") && enums && enums_->Add(enums);
}

bool Machine::UnregisterEnums(Qel::Enums* enums) {
  return enums && UnregisterEnums(enums->name);
}

bool Machine::UnregisterEnums(const char* name) {
  return check_init("UnregisterEnums") && name && enums_->Remove(name);
}

void Machine::UnregisterAllEnums() {
  // No initialisation test here: before Init there is no bank, and the call does nothing.
  if (enums_) enums_->Clear();
}

bool Machine::GetEnumValue(uint32_t checksum, int& value) const {
  return enums_ && enums_->GetValue(checksum, value);
}

bool Machine::GetEnumValue(const char* name, int& value) const {
  // The name is turned into its identifier checksum, the key the enum bank looks values up by.
  return name && GetEnumValue(Qel::GetIdentCRC(name), value);
}

void Machine::uninit() {
  // Modules go with their pool, without their handlers.
  uninit_modules();
  // The identifiers are released while their bank still exists; the bank is deleted below.
  for (Qel::HBHandle<IdentObject>& ident : predefined_) ident.Release();
  // Images hold their infos and index maps; the maps hold interned names.
  delete_bank(BaseMemory(), images_);
  delete_bank(BaseMemory(), enums_);
  delete_bank(BaseMemory(), maps_);
  delete_bank(BaseMemory(), infos_);
  delete_bank(BaseMemory(), idents_);
  delete_bank(BaseMemory(), strings_);
  // Threads and installers go with their pools: what they hold is gone already.
  uninit_threads();
  installers_.Discard();
  heap_.Delete(true);
  // The list heads are reset because the items they were threaded through went with the heap.
  lists_ = ItemLists{};
  if (fixed_) BaseMemory().Free(fixed_);
  fixed_ = nullptr;
  fixed_capacity_ = 0;
}

// Raised on the thread when there is one, else as the machine's own error.
Qel::Exception::Action Machine::Exception(Thread* thread, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (thread) {
    const Qel::Exception::Action action = thread->RaiseException(format, args);
    va_end(args);
    return action;
  }
  char message[kMessageBuffer];
  // The message is cut at the buffer size; a formatting failure leaves it empty instead of
  // undefined.
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  va_end(args);
  return HandleException(message, Qel::Exception::Error, -1, -1, nullptr, nullptr, nullptr);
}

Qel::HBHandle<StringObject> Machine::GetQelvmString(const char* text, Thread* thread) {
  Qel::HBHandle<StringObject> string;
  if (strings_) string = strings_->GetString(text, thread);
  // A null text returns the empty handle without raising. Before Init, strings_ is null, so any
  // non-null text raises.
  if (text && !string) Exception(thread, "Unable to create string '%s'", text);
  return string;
}

Qel::ImageHandle Machine::LoadImage(const void* memory, uint32_t size) {
  return check_init("LoadImage") ? images_->LoadImage(memory, size) : Qel::ImageHandle();
}

Qel::ImageHandle Machine::LoadImage(const VUR::Handle<VUR::FileInterface>& file) {
  return check_init("LoadImage") ? images_->LoadImage(file) : Qel::ImageHandle();
}

Qel::ImageHandle Machine::LoadImage(const char* name) {
  return check_init("LoadImage") ? images_->LoadImage(name) : Qel::ImageHandle();
}

Qel::ImageHandle Machine::LoadImage(const Qel::HBHandle<Qel::StringInterface>& name) {
  // A null name returns the empty handle without reaching the initialisation test.
  return name ? LoadImage(name->Text()) : Qel::ImageHandle();
}

xbool Machine::IsImage(const void* memory) const { return Qelvm::IsImage(memory); }

Qel::ImageHandle Machine::MakeImage(void* memory, uint32_t size) {
  return check_init("MakeImage") ? images_->MakeImage(memory, size) : Qel::ImageHandle();
}

Qel::ImageHandle Machine::FirstImage() const {
  return images_ ? images_->FirstImage() : Qel::ImageHandle();
}

Qel::ImageInfoHandle Machine::LoadImageInfo(const void* memory, uint32_t size) {
  return check_init("LoadImageInfo") ? infos_->LoadImageInfo(memory, size)
                                     : Qel::ImageInfoHandle();
}

Qel::ImageInfoHandle Machine::LoadImageInfo(const VUR::Handle<VUR::FileInterface>& file) {
  return check_init("LoadImageInfo") ? infos_->LoadImageInfo(file) : Qel::ImageInfoHandle();
}

Qel::ImageInfoHandle Machine::LoadImageInfo(const char* name) {
  return check_init("LoadImageInfo") ? infos_->LoadImageInfo(name) : Qel::ImageInfoHandle();
}

Qel::ImageInfoHandle Machine::LoadImageInfo(const Qel::HBHandle<Qel::StringInterface>& name) {
  return name ? LoadImageInfo(name->Text()) : Qel::ImageInfoHandle();
}

Qel::ImageInfoHandle Machine::FirstImageInfo() const {
  return infos_ ? infos_->FirstImageInfo() : Qel::ImageInfoHandle();
}

int Machine::FlushImages() {
  if (!images_) return 0;
  // An image lets go of its info and map when it goes, so those are flushed after it.
  return images_->Flush() + infos_->Flush() + maps_->Flush();
}

uint32_t Machine::InternString(const char* text) {
  // Detach passes the reference to the caller as a bare id, which ReleaseString gives back; 0
  // before Init.
  return strings_ ? strings_->GetString(text, nullptr).Detach() : 0;
}

uint32_t Machine::InternIdent(const char* text) {
  return idents_ ? idents_->GetIdent(text, nullptr).Detach() : 0;
}

const char* Machine::StringText(uint32_t id) const {
  // The dynamic_cast returns null for an id that names some other kind of object, so the text
  // comes back null for it.
  const auto* string = dynamic_cast<const StringObject*>(HandleSpace::Object(id));
  return string ? string->Text() : nullptr;
}

const char* Machine::IdentText(uint32_t id) const {
  const auto* ident = dynamic_cast<const IdentObject*>(HandleSpace::Object(id));
  return ident ? ident->Text() : nullptr;
}

void* Machine::NewBlock(uint64_t size, uint32_t& id) {
  id = 0;
  // Only sizes from 1 to UINT32_MAX are accepted; any failure leaves id at 0.
  if (size == 0 || size > UINT32_MAX) return nullptr;
  void* block = heap_.Allocate(static_cast<unsigned>(size), 0);
  if (!block) return nullptr;
  std::memset(block, 0, static_cast<size_t>(size));
  id = heap_.GetHandle(block)->Id();
  return block;
}

bool Machine::grow_fixed_objects() {
  const uint64_t capacity = fixed_capacity_ ? uint64_t{fixed_capacity_} * 2 : kLeastFixedObjects;
  const uint64_t bytes = capacity * sizeof(Qel::HandleInterface*);
  // The capacity must fit the local part of an id, because an index maps to local id index + 1.
  // The byte count must fit the allocator's 32-bit size.
  if (capacity > HandleSpace::kLocalMask || bytes > UINT32_MAX) return false;
  auto* grown = static_cast<Qel::HandleInterface**>(BaseMemory().Allocate(
      static_cast<unsigned>(bytes), VUR::MemFlag::AlignAtLeast(0, alignof(void*))));
  if (!grown) return false;
  std::memset(grown, 0, static_cast<size_t>(bytes));
  if (fixed_) {
    // The old entries are copied to the front and the zeroed tail gives the new free slots.
    std::memcpy(grown, fixed_, fixed_capacity_ * sizeof(Qel::HandleInterface*));
    BaseMemory().Free(fixed_);
  }
  fixed_ = grown;
  fixed_capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

// Reuses the first empty slot. For example, index 0 gives the id Base(space_) + 1, so no fixed
// object has a local part of 0. Returns 0 for a null object or when the table cannot grow.
uint32_t Machine::AddFixedObject(Qel::HandleInterface* object) {
  if (!object) return 0;
  uint32_t index = 0;
  while (index < fixed_capacity_ && fixed_[index]) ++index;
  if (index == fixed_capacity_ && !grow_fixed_objects()) return 0;
  fixed_[index] = object;
  return HandleSpace::Base(space_) + index + 1;
}

void Machine::RemoveFixedObject(uint32_t id) {
  if (HandleSpace::SpaceOf(id) != space_) return;
  // A local part of 0 wraps the index to UINT32_MAX, which fails the bound check, so such an id
  // changes nothing.
  const uint32_t index = (id & HandleSpace::kLocalMask) - 1;
  if (index < fixed_capacity_) fixed_[index] = nullptr;
}

Qel::HandleInterface* Machine::FixedObject(uint32_t id) const {
  // Ids from other spaces and ids past the table return null.
  if (HandleSpace::SpaceOf(id) != space_) return nullptr;
  const uint32_t index = (id & HandleSpace::kLocalMask) - 1;
  return index < fixed_capacity_ ? fixed_[index] : nullptr;
}

}  // namespace Qelvm
