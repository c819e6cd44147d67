/*
 * Frees the owned header object, and stores or loads the revision and then the header.
 */
#include "motion/version.h"

#include "motion/archive.h"

namespace ZiDivu {

version::~version() { heapDelete(metaData); }

void version::persist(archive& into) {
  // The stamp happens only when storing, so a loaded zero stays zero.
  if (into.isStoring() && versionID == 0) versionID = runtimeVersion;
  into.persist("versionID", versionID);
  into.persistOwned("metaData", metaData);
}

}  // namespace ZiDivu
