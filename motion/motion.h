#pragma once
// One performed gesture as data: the raw samples as they were recorded, the resampled
// (processed) samples that classifiers compare, the map from each processed sample back to
// the raw sample that closed its window, a name, a class label and an id. Trackers fill
// motions when they record; classifiers keep them as templates; motion sets list them.
//
// Stored as "graw", "gproc", "proc2RawMap" and "md" (the metadata, owned). The class
// label, id, group list and controller type are not stored: a motion gets its controller
// type back from the motion set that holds it.

#include <cstdint>

#include "motion/heap_vector.h"
#include "motion/lm_types.h"
#include "motion/metadata.h"
#include "motion/motion_data.h"
#include "motion/persist_list.h"

namespace lm {

class motionSet;

class motion final : public ZiDivu::persistent {
  ZIDIVU_STORABLE(motion)

 public:
  static const char* typeName() { return "motion"; }

  // The most raw samples one recording keeps.
  static constexpr uint32_t maxMotionElements = 2500;
  // The next motion id; wraps to 0 after the largest value.
  static inline uint32_t counter = 0;

  // The summary group a motion belongs to in one motion set.
  struct groupId {
    motionSet* set;
    int32_t group;
  };

  // A motion with the next id; a name (even an empty one) gets a metadata holding a copy.
  explicit motion(const char* name = nullptr, int16_t classLabel = lmUndeterminedClass);
  // Copies the samples, the map, the class label and the metadata. The copy takes other's
  // id when keepId is set, otherwise the next one; it starts with an empty group list and
  // controller type -1.
  motion(const motion& other, bool keepId = false);
  // Copies what the copy constructor copies and takes the next id; the group list and the
  // controller type stay.
  motion& operator=(const motion& other);
  ~motion() override;

  // Copies source's samples, map, class label and metadata into target (the target's old
  // metadata goes); the id stays. False when the heap could not hold all of it.
  static bool copyData(motion& target, const motion& source);

  void persist(ZiDivu::archive& into) override;

  metadata* getMetadata() const { return md_; }

  motionData& getRaw() { return graw_; }
  const motionData& getRaw() const { return graw_; }
  motionData& getProc() { return gproc_; }
  const motionData& getProc() const { return gproc_; }
  ZiDivu::consolePersistList<int>& getProc2RawMap() { return proc2RawMap_; }
  const ZiDivu::consolePersistList<int>& getProc2RawMap() const { return proc2RawMap_; }

  int16_t getClassLabel() const { return classLabel_; }
  void setClassLabel(int16_t label) { classLabel_ = label; }
  int32_t getId() const { return id_; }
  int32_t getControllerType() const { return controllerType_; }
  void setControllerType(int32_t type) { controllerType_ = type; }

  ZiDivu::heapVector<groupId>& getGroupIDs() { return groupIds_; }
  const ZiDivu::heapVector<groupId>& getGroupIDs() const { return groupIds_; }

 private:
  static int32_t next_id();
  // Takes md (made by heapNew, may be null) in place of the metadata held.
  void set_metadata(metadata* md);

  metadata* md_ = nullptr;  // owned
  motionData graw_;
  motionData gproc_;
  ZiDivu::consolePersistList<int> proc2RawMap_;
  int16_t classLabel_;
  int32_t id_;
  ZiDivu::heapVector<groupId> groupIds_;
  int32_t controllerType_ = -1;
};

}  // namespace lm
