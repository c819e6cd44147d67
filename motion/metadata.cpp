/*
 * Copies a name into its own string, stored as one "name" field.
 */
#include "motion/metadata.h"

#include <cstring>

#include "motion/archive.h"

namespace lm {

// name must not be null: its length comes from strlen.
metadata::metadata(const char* name) { name_.assign(name, std::strlen(name)); }

metadata::metadata(const metadata& other) : ZiDivu::persistent(other) {
  name_.assign(other.name_.c_str(), other.name_.length());
}

void metadata::persist(ZiDivu::archive& into) { into.persist("name", name_); }

}  // namespace lm
