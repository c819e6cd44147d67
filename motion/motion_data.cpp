/*
 * Stores one sample as its three components, in the order accX, accY, accZ.
 */
#include "motion/motion_data.h"

namespace lm {

void motionElement::persist(ZiDivu::archive& into) {
  into.persist("accX", accX);
  into.persist("accY", accY);
  into.persist("accZ", accZ);
}

}  // namespace lm
