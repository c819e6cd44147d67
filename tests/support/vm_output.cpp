/*
 * Joins the captured pieces in the order they were printed.
 */
#include "tests/support/vm_output.h"

namespace Support {

std::string VmCapturedOutput::Joined() const {
  std::string joined;
  for (const std::string& text : texts_) joined += text;
  return joined;
}

}  // namespace Support
