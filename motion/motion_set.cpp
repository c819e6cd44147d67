#include "motion/motion_set.h"

#include "motion/archive.h"

namespace lm {

motionSet::motionSet() { parent_summaries(); }

motionSet::~motionSet() { ZiDivu::heapDelete(md_); }

void motionSet::parent_summaries() {
  gsRawSummary_.setParent(this);
  gsProcSummary_.setParent(this);
}

void motionSet::persist(ZiDivu::archive& into) {
  // The motions belong to others: loading must not delete the ones listed now, as a list
  // of pointers would.
  if (into.isReading()) clear();
  ZiDivu::consolePersistList<motion*>::persist(into);
  into.persist("gsRawSummary", gsRawSummary_);
  into.persist("gsProcSummary", gsProcSummary_);
  into.persistOwned("md", md_);
  if (into.getVersion().versionID >= controllerTypeRevision) {
    into.persist("controllerType", controllerType_);
  } else if (into.isReading()) {
    controllerType_ = -1;
  }
  for (motion* listed : *this) {
    if (listed != nullptr) listed->setControllerType(controllerType_);
  }
  parent_summaries();
}

}  // namespace lm
