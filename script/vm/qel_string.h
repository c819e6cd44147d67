#pragma once
// The host's view of the machine's interned strings and identifiers. Both live in the
// movable heap: hold them through Qel::HBHandle, never by address across calls.

#include <cstdint>

#include "script/vm/qel_handle_interface.h"
#include "script/vm/qel_hbhandle.h"

namespace Qel {

class StringInterface : public HandleInterface {
 public:
  virtual const char* Text() const = 0;
  virtual int Length() const = 0;
  // True when no character, taken as a signed byte, is above 32 (so "" is blank).
  virtual bool IsBlank() const = 0;
  // The case-sensitive checksum of the text.
  virtual uint32_t CRC() const = 0;
};

class IdentInterface : public HandleInterface {
 public:
  // The identifier checksum of the text (letters folded to lower case).
  virtual uint32_t CRC() const = 0;
  // The string holding the spelling the identifier was first made with.
  virtual HBHandle<StringInterface> String() const = 0;
  virtual const char* Text() const = 0;
  virtual bool IsBlank() const = 0;
  virtual int Length() const = 0;
};

}  // namespace Qel
