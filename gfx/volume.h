#pragma once
// A volume: closed geometry of a model object from which a shadow volume, or a light
// volume, is extruded away from a light. Volume is the portable part; the console volume
// (WiiVolume, gfx/x_volume.h) carries the vertex array.
//
// Volume record (76 bytes, big-endian), stored in a model file right after its object's
// meshes:
//   0 .. 19   run-time (list node, table), 16 not read
//   20   kind (u32): 1 or 2 dynamic, 3 light volume, any other value a shadow volume
//   24   not read, 28 cap face count (u32), 32 vertex count: cap plus edge vertices (u32)
//   36 .. 75  run-time or not read
// A volume over a record holds a reference on the memory range of the record.

#include <cstdint>

#include "core/link.h"
#include "core/mem.h"

namespace Gfx {

class Object;

class Volume : public Mem::Allocated {
 public:
  static constexpr uint32_t kRecordSize = 76;
  static constexpr uint32_t kLightVolume = 3;

  // A volume over the record at `record`, whose 76 bytes the caller has checked: in no
  // list, with no object.
  explicit Volume(const uint8_t* record);
  // Leaves its object's list.
  virtual ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // Takes up what follows the record at `p`: the position after it.
  virtual const uint8_t* Pip(const uint8_t* p, const uint8_t* end) = 0;

  uint32_t GetType() const { return kind_; }
  bool IsDynamic() const { return kind_ == 1 || kind_ == 2; }
  uint32_t GetNumCapFaces() const { return cap_faces_; }
  uint32_t GetNumVerts() const { return vertex_count_; }
  Object* GetObject() const { return object_; }
  void SetObject(Object* object) { object_ = object; }

  Link::Node<Volume>* GetNode() { return &link_; }

 private:
  Link::Node<Volume> link_{this};
  Mem::RangeRef record_reference_;
  uint32_t kind_;
  uint32_t cap_faces_;
  uint32_t vertex_count_;
  Object* object_ = nullptr;
};

}  // namespace Gfx
