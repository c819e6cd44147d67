#pragma once
// The one factory of elements: element types are registered under a snake_case name and
// created by that name's checksum, each from its own pool, each reading its own keys from
// a script struct description. Types with per-frame work register with their manager,
// which the factory hands to the object manager's update list; the others get a plain pool
// of their own here.

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"
#include "obj/element.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class ElementManager;

// Allocates and constructs an element of one type; null when its pool is full.
using CreateElementFunction = Element* (*)();
// Makes a type's manager, which makes the type's pool: (update order, type checksum, item
// size, capacity). Null when the manager cannot be allocated.
using CreateManagerFunction = ElementManager* (*)(uint32_t order, checksum32 type, uint32_t size, uint32_t count);

template <class TManager>
ElementManager* CreateManager(uint32_t order, checksum32 type, uint32_t size, uint32_t count) {
  return new TManager(order, type, size, count);
}

// Everything a type's registration takes. A pool-only type has no manager function, and its
// order and category mean nothing.
struct ElementRegistration {
  const char* name;
  CreateElementFunction create;
  CreateManagerFunction create_manager;  // null: pool only
  uint32_t order;
  uint32_t size;
  uint32_t count;
  const char* category;  // null: none
};

// One registered type.
class ElementDesc : public Mem::Allocated {
 public:
  ElementDesc() = default;
  ElementDesc(checksum32 type, CreateElementFunction create, bool has_manager)
      : type(type), create(create), has_manager(has_manager ? 1 : 0) {}
  ElementDesc(const ElementDesc&) = delete;
  ElementDesc& operator=(const ElementDesc&) = delete;

  Link::Node<ElementDesc> link{this};
  checksum32 type = 0;
  CreateElementFunction create = nullptr;
  uint8_t has_manager = 0;
};

class ElementFactory : public Mem::Allocated {
 public:
  // What the last CreateElement got to.
  enum CreationState : uint32_t {
    kIdle = 0,       // succeeded, or refused and cleaned up
    kCreating = 1,   // under way; also left by an unregistered type
    kPoolFull = 2,   // the create function gave nothing
    kRefused = 3,    // the new element refused its description and is being destroyed
  };

  // Creates the factory, empty and idle, unless it exists.
  static void Setup();
  // Destroys the pools of the types without a manager and every descriptor. Managers and
  // their pools belong to the object manager.
  static void Shutdown();

  // A type without a manager, with a plain pool of `count` items of `size` bytes in main
  // memory. A name registered already changes nothing.
  void RegisterElement(const char* name, CreateElementFunction create, uint32_t size, uint32_t count);
  // A type whose manager has made its pool; the manager joins the object manager's update
  // list. False, with nothing changed, for a name registered already: the manager then
  // stays the caller's and is never updated.
  bool RegisterElementManager(const char* name, ElementManager* manager, CreateElementFunction create);
  // Either of the above from a registration, making the manager (with its category) only
  // for a name not registered yet, so a second registration leaves no manager or pool
  // behind. False when the name was registered already or the manager could not be made.
  bool Register(const ElementRegistration& registration);

  // A new element of the type, initialised from the description (which may be null) and
  // held by no object; null when the type is unknown, its pool is full or the element
  // refused the description. An identifier under "instance_name" gives the instance id.
  Element* CreateElement(checksum32 type, const Qel::HBHandle<Qel::StructInterface>& description);

  uint32_t GetCreationState() const { return creation_state_; }
  // The first descriptor of the type, or null.
  const ElementDesc* FindElementDesc(checksum32 type) const;
  // Every registered type, in registration order.
  const Link::List<ElementDesc>& GetElementDescs() const { return descs_; }

 private:
  ElementFactory() = default;
  ~ElementFactory();

  Link::List<ElementDesc> descs_;
  uint32_t creation_state_ = kIdle;
};

extern ElementFactory* g_ElementFactory;

// The 8-bit fold of an instance name's checksum; 0 means none.
uint8_t FoldInstanceId(checksum32 name);

}  // namespace Obj
