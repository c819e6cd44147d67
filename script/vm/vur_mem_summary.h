#pragma once
// Memory listings of the managers, printed through VUR::Printf.

#include "script/vm/xbool.h"

namespace VUR {

class Heap;
class MemManager;

// verbose selects the "real" figures, which equal the plain ones.
void PrintMemSummaryTitle();
void PrintMemSummary(const char* name, const MemManager& manager, xbool verbose);
void PrintHeapSummaryTitle();
void PrintHeapSummary(int index, const Heap& heap, xbool verbose);
void PrintHeapSummaryTotal(const MemManager& manager, xbool verbose);

}  // namespace VUR
