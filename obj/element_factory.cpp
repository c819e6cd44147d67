/*
 * Keeps the list of registered element types and builds elements from it. Register chooses between
 * a plain pool made here and a manager-made pool whose manager joins the object manager.
 * CreateElement finds the descriptor, points the allocator at the type's pool, constructs the
 * element, sets its instance id and initialises it, recording its progress in creation_state_.
 * Teardown destroys only the plain pools.
 */
#include "obj/element_factory.h"

#include "obj/element_manager.h"
#include "obj/element_registry.h"
#include "obj/manager.h"
#include "script/vm/qel_string.h"
#include "script/vm/qel_variant.h"

namespace Obj {

ElementFactory* g_ElementFactory = nullptr;

namespace {

constexpr checksum32 kInstanceName = 0x89D6D132;  // "instance_name"

// The instance id an identifier under "instance_name" gives; 0 without one.
uint8_t instance_id_of(const Qel::HBHandle<Qel::StructInterface>& description) {
  Qel::Variant value;
  // The description is dereferenced without a check; CreateElement calls this only with a non-null
  // handle.
  if (!description->GetValueByKeyCRC(kInstanceName, value)) return 0;
  Qel::HBHandle<Qel::IdentInterface> ident;
  if (!value.Get(ident) || !ident) return 0;
  return FoldInstanceId(ident->CRC());
}

// The pool of a type without a manager goes, and whatever was left in it with it.
void destroy_plain_pool(checksum32 type) {
  if (Mem::g_Manager == nullptr) return;
  if (auto* pool = dynamic_cast<Mem::Pool*>(Mem::g_Manager->GetAllocator(type))) {
    // Items still in the pool are dropped from the live-element registry by address range before
    // the pool itself goes.
    leave_live_elements_in(pool->GetFirstItemAddress(), pool->GetLastItemAddress());
  }
  Mem::g_Manager->DestroyAllocator(type);
}

}  // namespace

uint8_t FoldInstanceId(checksum32 name) {
  // Folds 32 bits to 16 and then to 8 by XOR; e.g. 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C, then
  // 0x44 ^ 0x4C = 0x08.
  const uint32_t half = (name >> 16) ^ (name & 0xFFFF);
  return static_cast<uint8_t>((half >> 8) ^ (half & 0xFF));
}

void ElementFactory::Setup() {
  if (g_ElementFactory == nullptr) g_ElementFactory = new ElementFactory;
}

void ElementFactory::Shutdown() {
  delete g_ElementFactory;
  g_ElementFactory = nullptr;
}

ElementFactory::~ElementFactory() {
  for (ElementDesc* desc : descs_) {
    // Only pools this factory made are destroyed here. Manager types' pools are left to their
    // managers.
    if (desc->has_manager == 0) destroy_plain_pool(desc->type);
  }
  descs_.DestroyContents();
}

const ElementDesc* ElementFactory::FindElementDesc(checksum32 type) const {
  for (const ElementDesc* desc : descs_) {
    if (desc->type == type) return desc;
  }
  return nullptr;
}

void ElementFactory::RegisterElement(const char* name, CreateElementFunction create, uint32_t size,
                                     uint32_t count) {
  const checksum32 type = Crc::GenerateCRCFromString(name);
  // A duplicate name returns before a second pool of the same type is made.
  if (FindElementDesc(type) != nullptr) return;
  if (Mem::g_Manager != nullptr) {
    Mem::g_Manager->CreatePool(Mem::g_Manager->GetRegion(Mem::region_main), type, size, count, false, name, false);
  }
  if (ElementDesc* desc = new ElementDesc(type, create, false)) descs_.Append(&desc->link);
}

bool ElementFactory::RegisterElementManager(const char* name, ElementManager* manager,
                                            CreateElementFunction create) {
  const checksum32 type = Crc::GenerateCRCFromString(name);
  if (FindElementDesc(type) != nullptr) return false;
  if (ElementDesc* desc = new ElementDesc(type, create, true)) descs_.Append(&desc->link);
  // The descriptor is appended either way, but the manager joins the update list only when the
  // object manager exists and the manager is non-null.
  if (g_Manager != nullptr && manager != nullptr) g_Manager->AddElementManager(*manager);
  return true;
}

bool ElementFactory::Register(const ElementRegistration& registration) {
  const checksum32 type = Crc::GenerateCRCFromString(registration.name);
  if (FindElementDesc(type) != nullptr) return false;
  if (registration.create_manager == nullptr) {
    RegisterElement(registration.name, registration.create, registration.size, registration.count);
    // RegisterElement reports nothing, so success is judged by whether the descriptor now exists.
    return FindElementDesc(type) != nullptr;
  }
  ElementManager* manager = registration.create_manager(registration.order, type, registration.size, registration.count);
  if (manager == nullptr) return false;
  manager->SetCategory(registration.category);
  return RegisterElementManager(registration.name, manager, registration.create);
}

Element* ElementFactory::CreateElement(checksum32 type, const Qel::HBHandle<Qel::StructInterface>& description) {
  // The state is set before the lookup, so an unknown type leaves it at kCreating.
  creation_state_ = kCreating;
  const ElementDesc* desc = FindElementDesc(type);
  if (desc == nullptr) return nullptr;

  // The type's pool serves only the next allocation, which is the one create makes.
  Mem::UseAllocator(type, true);
  Element* element = desc->create();
  if (element == nullptr) {
    creation_state_ = kPoolFull;
    return nullptr;
  }
  if (description) element->SetInstanceId(instance_id_of(description));
  if (!element->Initialize(description)) {
    creation_state_ = kRefused;
    // kRefused stays set while RemoveAndDestroy runs, so code reached from the destruction can see
    // the element is being discarded. The element has no owner yet, so this call only destroys it.
    element->RemoveAndDestroy();
    creation_state_ = kIdle;
    return nullptr;
  }
  creation_state_ = kIdle;
  return element;
}

}  // namespace Obj
