#pragma once
// Motions of one controller type, with a summary of their raw and of their processed
// samples. The set lists its motions without owning them; it owns its metadata.
//
// Stored as the list part ("size", then "data": a reference to each motion), then
// "gsRawSummary", "gsProcSummary", "md" and, in data of revision 35398 on,
// "controllerType". Storing and loading both give every listed motion the set's
// controller type.

#include <cstdint>

#include "motion/metadata.h"
#include "motion/motion.h"
#include "motion/persist_list.h"
#include "motion/summarize.h"

namespace lm {

class motionSet final : public ZiDivu::consolePersistList<motion*> {
  ZIDIVU_STORABLE(motionSet)

 public:
  static const char* typeName() { return "motionSet"; }

  // The first data revision that stores the controller type.
  static constexpr uint32_t controllerTypeRevision = 35398;

  motionSet();
  ~motionSet() override;
  motionSet(const motionSet&) = delete;
  motionSet& operator=(const motionSet&) = delete;

  void persist(ZiDivu::archive& into) override;

  metadata* getMetadata() const { return md_; }
  summarize& getRawSummary() { return gsRawSummary_; }
  summarize& getProcSummary() { return gsProcSummary_; }
  int32_t getControllerType() const { return controllerType_; }
  void setControllerType(int32_t type) { controllerType_ = type; }

 private:
  void parent_summaries();

  metadata* md_ = nullptr;  // owned
  summarize gsRawSummary_;
  summarize gsProcSummary_;
  int32_t controllerType_ = -1;
};

}  // namespace lm
