#pragma once
// The version record of an archive: the library revision that wrote the data and an
// optional header object, which the record owns.

#include <cstdint>

#include "motion/persistent.h"

namespace ZiDivu {

class version final : public persistent {
  ZIDIVU_STORABLE(version)

 public:
  // The running library's revision.
  static inline uint32_t runtimeVersion = 39084;

  version() = default;
  ~version() override;
  version(const version&) = delete;
  version& operator=(const version&) = delete;

  // "versionID", then "metaData"; writing a record of revision 0 stamps the running one.
  void persist(archive& into) override;

  static const char* typeName() { return "version"; }

  uint32_t versionID = runtimeVersion;
  persistent* metaData = nullptr;  // owned
};

}  // namespace ZiDivu
