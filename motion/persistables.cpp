/*
 * Makes the traits of each listed storable type, skipping a type that has none, and sends one
 * default object through its create and delete, so that the registry can name every one of these
 * types before a stream does. useAllPersistables runs the classifier group first and then the data
 * types.
 */
#include "motion/persistables.h"

#include "motion/gaussian_x_motion_classifier_impl.h"
#include "motion/matrix_dynamic.h"
#include "motion/metadata.h"
#include "motion/motion.h"
#include "motion/motion_classifier_group.h"
#include "motion/motion_data.h"
#include "motion/motion_set.h"
#include "motion/readable_header.h"
#include "motion/score_function.h"

namespace lm {
namespace {

template <class T>
void use_persistable() {
  ZiDivu::typeTraitsBase* traits = T::getR2();
  if (traits == nullptr) return;
  traits->deleteVoid(traits->createNew());
}

}  // namespace

void usingLibDynamicWalkPersistables() {
  use_persistable<gaussianXMotionClassifierImpl<fancyGaussianScore>>();
  use_persistable<gaussianXMotionClassifierImpl<scoreByValue>>();
  use_persistable<ZiDivu::matrixDynamic<int>>();
  use_persistable<gaussianXMotionClassifierPair>();
}

void useAllPersistables() {
  usingLibDynamicWalkPersistables();
  use_persistable<metadata>();
  use_persistable<motionData>();
  use_persistable<motion>();
  use_persistable<motionSet>();
  use_persistable<readableHeader>();
}

}  // namespace lm
