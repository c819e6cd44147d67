#pragma once
// The readable header of a classifier file: who made it, from what, with which tool. Nothing
// that reads a file looks at its texts. Stored as "copyrightInfo", "path" and "version".

#include "motion/persistent.h"
#include "motion/sstring.h"

namespace lm {

class readableHeader final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(readableHeader)

 public:
  static const char* typeName() { return "readableHeader"; }

  // Empty texts, for reading.
  readableHeader() = default;
  // The header the tool writes: the vendor's notice, the path and the tool's version text.
  explicit readableHeader(const char* path);
  readableHeader(const readableHeader&) = delete;
  readableHeader& operator=(const readableHeader&) = delete;

  void persist(ZiDivu::archive& into) override;

  // The archive's version record as the object field "ver". Writing first gives the record
  // a new header made with path in place of the one it holds.
  static void archiveVersionData(ZiDivu::archive& into, const char* path);

  const char* getCopyrightInfo() const { return copyrightInfo_.c_str(); }
  const char* getPath() const { return path_.c_str(); }
  const char* getVersion() const { return version_.c_str(); }

 private:
  ZiDivu::sstring copyrightInfo_;
  ZiDivu::sstring path_;
  ZiDivu::sstring version_;
};

}  // namespace lm
