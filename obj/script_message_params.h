#pragma once
// A struct that a script hands to elements or dependents along with a message, for the
// length of one call. The message carries the address of the handle that holds the struct,
// and for as long as this lives that address is entered in the registry of host objects
// as message parameters, so a receiver can tell it from an object (or anything else a
// pointer may lead to) before it reads a struct through it.
//
// Main thread only.

#include "script/host/host_objects.h"
#include "script/vm/qel_hbhandle.h"
#include "script/vm/qelvm_struct.h"

namespace Obj {

class ScriptMessageParams {
 public:
  explicit ScriptMessageParams(const Qel::HBHandle<Qel::StructInterface>& params);
  ScriptMessageParams(const ScriptMessageParams&) = delete;
  ScriptMessageParams& operator=(const ScriptMessageParams&) = delete;

  // What the message carries: the handle's address.
  void* Address() { return &handle_; }

  // The struct when the pointer is the address of message parameters in their call; a
  // null handle for any other pointer.
  static Qel::HBHandle<Qel::StructInterface> Read(const void* pointer);

 private:
  Qel::HBHandle<Qel::StructInterface> handle_;
  Script::HostObjectEntry entry_;
};

}  // namespace Obj
