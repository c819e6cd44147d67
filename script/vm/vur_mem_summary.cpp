/*
 * Prints memory listings through Printf as fixed-width tables: a title function prints the column
 * heads and a dashed rule, then the caller prints one row per manager or per heap, and a manager's
 * totals row closes the heap table. Each row function reads either the plain or the "real" figures
 * according to verbose, then passes them through as_int to match the %d conversions.
 */
#include "script/vm/vur_mem_summary.h"

#include <string>

#include "script/vm/vur_heap.h"
#include "script/vm/vur_memmanager.h"
#include "script/vm/vur_output.h"

namespace VUR {

namespace {

// The %d conversions expect int, so each unsigned figure is converted before it reaches the
// variadic call.
int as_int(unsigned value) { return static_cast<int>(value); }

}  // namespace

void PrintMemSummaryTitle() {
  Printf("\nMemory     :    Used          : Allocs  :     Peak      : Peak Allocs :\n%s\n",
         std::string(71, '-').c_str());
}

void PrintMemSummary(const char* name, const MemManager& manager, xbool verbose) {
  // The manager's peak getters return 0, so the two peak columns read 0 whether verbose is set or
  // not.
  const unsigned used = verbose ? manager.RealTotalUsed() : manager.TotalUsed();
  const unsigned allocs = verbose ? manager.RealAllocations() : manager.Allocations();
  const unsigned peak = verbose ? manager.RealPeakUsed() : manager.PeakUsed();
  const unsigned peak_allocs = verbose ? manager.RealPeakAllocations() : manager.PeakAllocations();
  // A null name prints as an empty field; %7.7s pads a short name and cuts a long one to seven
  // characters.
  Printf("%7.7s  : %16d b : %7d : %11d b : %11d :\n", name ? name : "", as_int(used),
         as_int(allocs), as_int(peak), as_int(peak_allocs));
}

void PrintHeapSummaryTitle() {
  Printf("\nVMMemory :    Used            :  Frags  : Allocations :     Size      :\n%s\n",
         std::string(72, '-').c_str());
}

void PrintHeapSummary(int index, const Heap& heap, xbool verbose) {
  const unsigned used = verbose ? heap.RealTotalUsed() : heap.TotalUsed();
  const unsigned percent = verbose ? heap.RealPercentUsed() : heap.PercentUsed();
  const unsigned allocs = verbose ? heap.RealAllocations() : heap.Allocations();
  const unsigned chunks = heap.ChunkCount();
  // A heap with one chunk or none shows 0 in the frags column; a heap with 3 chunks shows 3.
  Printf("%3d      :%11d b (%3d%%): %7d : %11d : %11d b :\n", index, as_int(used),
         as_int(percent), as_int(chunks > 1 ? chunks : 0), as_int(allocs),
         as_int(heap.UsableSize()));
}

void PrintHeapSummaryTotal(const MemManager& manager, xbool verbose) {
  const unsigned used = verbose ? manager.RealTotalUsed() : manager.TotalUsed();
  const unsigned percent = verbose ? manager.RealPercentUsed() : manager.PercentUsed();
  const unsigned allocs = verbose ? manager.RealAllocations() : manager.Allocations();
  Printf("Total    :%11d b (%3d%%): %7d : %11d : %11d b :\n", as_int(used), as_int(percent),
         as_int(manager.Fragments()), as_int(allocs), as_int(manager.TotalSize()));
}

}  // namespace VUR
