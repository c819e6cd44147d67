#include "script/vm/qelvm_machine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "script/vm/qelvm_enums.h"
#include "script/vm/qelvm_handle_space.h"
#include "script/vm/qelvm_ident.h"
#include "script/vm/qelvm_string.h"

namespace Qelvm {

namespace {

constexpr int kMessageBuffer = 2049;
constexpr uint32_t kLeastFixedObjects = 16;

template <typename Bank>
Bank* new_bank(VUR::MemManager& memory, Machine* machine) {
  void* block =
      memory.Allocate(sizeof(Bank), VUR::MemFlag::AlignAtLeast(VUR::MemFlag::Fixed, alignof(Bank)));
  return block ? new (block) Bank(machine) : nullptr;
}

template <typename Bank>
void delete_bank(VUR::MemManager& memory, Bank*& bank) {
  VUR::DeleteOn<Bank>(&memory, bank);
  bank = nullptr;
}

}  // namespace

Machine* Machine::Create(VUR::Memory* memory) {
  if (!memory) return nullptr;
  void* block = memory->Allocate(sizeof(Machine), VUR::MemFlag::AlignAtLeast(0, alignof(Machine)));
  if (!block) return nullptr;
  // The space is the machine's from the start; nothing resolves its ids before Init.
  const uint32_t space = HandleSpace::Claim(static_cast<Machine*>(block));
  if (!space) {
    memory->Free(block);
    return nullptr;
  }
  return new (block) Machine(memory, space);
}

Machine::Machine(VUR::Memory* memory, uint32_t space)
    : Qel::BaseInterface(&base_data_, memory, 1800, 0), space_(space) {}

Machine::~Machine() {
  uninit();
  HandleSpace::Free(space_);
}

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
  if (data_->tracking) {
    BaseMemory().EnableTracking(true);
    data_->tracking = BaseMemory().IsTracking();
  }
  strings_ = new_bank<StringBank>(BaseMemory(), this);
  idents_ = new_bank<IdentBank>(BaseMemory(), this);
  enums_ = new_bank<EnumsBank>(BaseMemory(), this);
  heap_.SetHandleIdRange(HandleSpace::Base(space_), HandleSpace::Last(space_));
  heap_.Create(handles_, handle_grow_, heap_size_, heap_chunk_, min_grow_, kHeapFlags,
               &BaseMemory(), data_->tracking);
  if (!strings_ || !idents_ || !enums_ || !strings_->Init(string_table_size_) ||
      !idents_->Init(ident_table_size_)) {
    uninit();
    return false;
  }
  data_->initialised = true;
  return true;
}

void Machine::uninit() {
  delete_bank(BaseMemory(), enums_);
  delete_bank(BaseMemory(), idents_);
  delete_bank(BaseMemory(), strings_);
  heap_.Delete(true);
  if (fixed_) BaseMemory().Free(fixed_);
  fixed_ = nullptr;
  fixed_capacity_ = 0;
}

// Every exception is the machine's own until script threads raise theirs.
Qel::Exception::Action Machine::Exception(Thread*, const char* format, ...) {
  char message[kMessageBuffer];
  va_list args;
  va_start(args, format);
  if (std::vsnprintf(message, sizeof(message), format, args) < 0) message[0] = '\0';
  va_end(args);
  return HandleException(message, Qel::Exception::Error, -1, -1, nullptr, nullptr, nullptr);
}

Qel::HBHandle<StringObject> Machine::GetQelvmString(const char* text, Thread* thread) {
  Qel::HBHandle<StringObject> string;
  if (strings_) string = strings_->GetString(text, thread);
  if (text && !string) Exception(thread, "Unable to create string '%s'", text);
  return string;
}

void* Machine::NewBlock(uint64_t size, uint32_t& id) {
  id = 0;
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
  if (capacity > HandleSpace::kLocalMask || bytes > UINT32_MAX) return false;
  auto* grown = static_cast<Qel::HandleInterface**>(BaseMemory().Allocate(
      static_cast<unsigned>(bytes), VUR::MemFlag::AlignAtLeast(0, alignof(void*))));
  if (!grown) return false;
  std::memset(grown, 0, static_cast<size_t>(bytes));
  if (fixed_) {
    std::memcpy(grown, fixed_, fixed_capacity_ * sizeof(Qel::HandleInterface*));
    BaseMemory().Free(fixed_);
  }
  fixed_ = grown;
  fixed_capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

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
  const uint32_t index = (id & HandleSpace::kLocalMask) - 1;
  if (index < fixed_capacity_) fixed_[index] = nullptr;
}

Qel::HandleInterface* Machine::FixedObject(uint32_t id) const {
  if (HandleSpace::SpaceOf(id) != space_) return nullptr;
  const uint32_t index = (id & HandleSpace::kLocalMask) - 1;
  return index < fixed_capacity_ ? fixed_[index] : nullptr;
}

}  // namespace Qelvm
