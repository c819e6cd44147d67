#include "gfx/volume.h"

#include "core/bytes.h"

namespace Gfx {

Volume::Volume(const uint8_t* record)
    : record_reference_(record),
      kind_(Bytes::LoadBE32(record + 20)),
      cap_faces_(Bytes::LoadBE32(record + 28)),
      vertex_count_(Bytes::LoadBE32(record + 32)) {}

Volume::~Volume() {
  object_ = nullptr;
  link_.Remove();
}

}  // namespace Gfx
