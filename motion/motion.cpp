/*
 * Gives each motion an id from a shared counter, deep-copies samples and owned metadata, and
 * stores them.
 */
#include "motion/motion.h"

#include "motion/archive.h"
#include "motion/console.h"

namespace lm {

int32_t motion::next_id() {
  // Hands out the value before incrementing it. After UINT32_MAX it warns and wraps to 0, and ids
  // above INT32_MAX come back negative from the cast.
  const uint32_t id = counter;
  if (counter == UINT32_MAX) ZiDivu::consoleExceptionUtil::ignoref("Motion ID overflow.");
  ++counter;
  return static_cast<int32_t>(id);
}

motion::motion(const char* name, int16_t classLabel) : classLabel_(classLabel), id_(next_id()) {
  if (name != nullptr) md_ = ZiDivu::heapNew<metadata>(name);
}

motion::motion(const motion& other, bool keepId)
    : ZiDivu::persistent(other),
      classLabel_(other.classLabel_),
      id_(keepId ? other.id_ : next_id()) {
  copyData(*this, other);
}

motion& motion::operator=(const motion& other) {
  // Self-assignment returns early, so the id is kept rather than renewed.
  if (this == &other) return *this;
  copyData(*this, other);
  id_ = next_id();
  return *this;
}

motion::~motion() { ZiDivu::heapDelete(md_); }

bool motion::copyData(motion& target, const motion& source) {
  // A motion copied onto itself keeps what it has: its metadata must not go first.
  if (&target == &source) return true;
  // Each assign runs even after an earlier one failed, because copied is on the right of &&.
  bool copied = target.graw_.assign(source.graw_);
  copied = target.gproc_.assign(source.gproc_) && copied;
  copied = target.proc2RawMap_.assign(source.proc2RawMap_) && copied;
  target.classLabel_ = source.classLabel_;
  metadata* md = nullptr;
  if (source.md_ != nullptr) {
    md = ZiDivu::heapNew<metadata>(*source.md_);
    copied = md != nullptr && copied;
  }
  // When source has no metadata, md stays null and target's own metadata is dropped.
  target.set_metadata(md);
  return copied;
}

void motion::set_metadata(metadata* md) {
  if (md == md_) return;
  ZiDivu::heapDelete(md_);
  md_ = md;
}

void motion::persist(ZiDivu::archive& into) {
  into.persist("graw", graw_);
  into.persist("gproc", gproc_);
  into.persist("proc2RawMap", proc2RawMap_);
  // Reading deletes the metadata held first.
  into.persistOwned("md", md_);
}

}  // namespace lm
