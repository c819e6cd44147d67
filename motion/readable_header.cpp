/*
 * Fills a header with the splash notice, the path and the tool version for writing, and passes the
 * archive's version record through as "ver", giving the record a fresh header first when storing.
 */
#include "motion/readable_header.h"

#include "motion/archive.h"
#include "motion/splash.h"

namespace lm {

readableHeader::readableHeader(const char* path) {
  copyrightInfo_.add(splash::getCopyrightString());
  // A null path is stored as an empty text.
  path_.add(path != nullptr ? path : "");
  version_.add(splash::getlmMakerVersionString());
}

void readableHeader::persist(ZiDivu::archive& into) {
  into.persist("copyrightInfo", copyrightInfo_);
  into.persist("path", path_);
  into.persist("version", version_);
}

void readableHeader::archiveVersionData(ZiDivu::archive& into, const char* path) {
  ZiDivu::version& record = into.getVersion();
  if (into.isStoring()) {
    ZiDivu::heapDelete(record.metaData);
    record.metaData = ZiDivu::heapNew<readableHeader>(path);
  }
  into.persist("ver", record);
}

}  // namespace lm
