#pragma once
// The heads of the machine's lists of heap items and function objects, threaded through
// the objects' own next and previous handle ids (0 ends a list).

#include <cstdint>

namespace Qelvm {

struct ItemLists {
  uint32_t live_items = 0;
  // Tables with weak keys or values.
  uint32_t weak_items = 0;
  uint32_t garbage_items = 0;
  uint32_t live_functions = 0;
  uint32_t garbage_functions = 0;
};

}  // namespace Qelvm
