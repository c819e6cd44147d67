#pragma once
// The references scripts hold on one zone's counted assets. The "asset" module's rows that
// load with a reference note it here, and its unloading rows give back only a reference
// noted here, so a script can release neither a reference that engine code holds nor one
// it never took, and no count goes below 0 through a script.
//
// Main thread only.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"
#include "core/spt.h"

namespace Asset {

class ScriptReferences {
 public:
  ScriptReferences() = default;
  ~ScriptReferences();
  ScriptReferences(const ScriptReferences&) = delete;
  ScriptReferences& operator=(const ScriptReferences&) = delete;

  // One more reference the scripts took on the asset (which carries it already). Nothing
  // for a null asset, or when no record can be made (the unload then leaves the reference).
  void Note(const Spt::BaseRef* asset);
  // Takes one of the scripts' references back; false, with nothing changed, when they hold
  // none on the asset.
  bool TakeBack(const Spt::BaseRef* asset);
  uint32_t Count(const Spt::BaseRef* asset) const;

 private:
  struct Record : Link::KeyedNode<Record>, Mem::Allocated {
    explicit Record(const Spt::BaseRef* held) : Link::KeyedNode<Record>(this), asset(held) {}
    const Spt::BaseRef* asset;
    uint32_t count = 0;
  };

  Record* find(const Spt::BaseRef* asset) const;

  Link::HashTable<Record> records_{6};
};

}  // namespace Asset
