#pragma once
// Zones: named groups of archives. Every archive joins a zone when it is made, at the head
// of the zone's list, so a zone searches its newest archive first. A path may name the zone
// to search in front of a bar: "zone|path".

#include <cstdint>

#include "core/crc.h"
#include "core/link.h"
#include "core/mem.h"

namespace Wad {

class WADFile;

class Zone : public Mem::Allocated {
 public:
  explicit Zone(checksum32 id) : id_(id) {}
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

  checksum32 GetId() const { return id_; }
  // The zone's archives, newest first.
  Link::List<WADFile>& GetWADs() { return wads_; }
  const Link::List<WADFile>& GetWADs() const { return wads_; }
  // The zone's place in its owner's list of zones.
  Link::Node<Zone>& GetNode() { return node_; }

 private:
  Link::Node<Zone> node_{this};
  Link::List<WADFile> wads_;
  checksum32 id_;
};

// Splits "zone|path" into the zone name and the path behind the bar.
class ZoneNameStripper {
 public:
  static constexpr uint32_t kZoneNameSize = 64;  // terminator included

  // A null or empty path gives no zone and a null file part. Without a bar the file part is
  // the whole path; with one, the text before the first bar is the zone name (cut to 63
  // characters) and the file part starts after it.
  explicit ZoneNameStripper(const char* path);

  // The zone name, or null when there is none.
  const char* GetZoneName() const { return zone_name_[0] != '\0' ? zone_name_ : nullptr; }
  const char* GetFilePart() const { return file_part_; }

 private:
  char zone_name_[kZoneNameSize] = {};
  const char* file_part_ = nullptr;
};

}  // namespace Wad
