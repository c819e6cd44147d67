#pragma once
// The host's view of a script value: the machine's eight-byte cell (tag word and payload
// word) as native functions and host code read and write it. The machine hands the host
// its own cells (a native call's arguments and result) seen through this type.

#include <cstdint>

#include "script/vm/qelvm_variant.h"

namespace Qel {

// The type codes the host sees (Variant::Type).
namespace VarType {
enum Code : int {
  Nil = 0,
  Number = 1,
  Boolean = 2,
  Integer = 3,
  String = 4,
  Ident = 5,
  Array = 6,
  Struct = 7,
  Table = 8,
  Object = 9,
  Class = 10,
  Function = 11,
  Module = 12,
  Machine = 13,
  Thread = 14,
  UserPointer = 15,
  UserHandle = 16,
  UserHBHandle = 17,
  Container = 18,
};
}  // namespace VarType

class Variant : public Qelvm::Variant {
 public:
  using Qelvm::Variant::Variant;
};

static_assert(sizeof(Variant) == sizeof(Qelvm::Variant));

}  // namespace Qel
