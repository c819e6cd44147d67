/*
 * Looks up, appends and stores class names, where a name's position is its class id.
 */
#include "motion/name_map.h"

#include <cstring>

#include "motion/archive.h"

namespace lm {

const char* nameMap::getName(int16_t classId) const {
  if (classId < 0 || classId >= getCount()) return nullptr;
  return names_[static_cast<uint32_t>(classId)].c_str();
}

bool nameMap::addName(const char* name) {
  ZiDivu::sstring text;
  // If the copy fails, nothing is appended, so existing ids stay unchanged.
  if (!text.assign(name, std::strlen(name))) return false;
  return names_.push_back(std::move(text));
}

void nameMap::persist(ZiDivu::archive& into) { into.persist("names", names_); }

}  // namespace lm
