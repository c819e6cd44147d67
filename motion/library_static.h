#pragma once
// A process-wide temporary of the library: one T on the library heap, made on first use,
// reused afterwards and freed when the library closes (by its cleanup object), so that it
// is made anew after a reopen. Tag tells apart temporaries of one type.

#include "motion/cleanup.h"
#include "motion/heap.h"

namespace ZiDivu {

template <class T, class Tag>
class libraryStatic {
 public:
  // Null while the heap gives nothing (a later call tries again).
  static T* get() {
    cleanup_.ref();
    if (object_ == nullptr) object_ = heapNew<T>();
    return object_;
  }

 private:
  struct class_cleanup final : cleanupObject {
    void cleanup() override {
      heapDelete(object_);
      object_ = nullptr;
    }
  };

  static inline T* object_ = nullptr;
  static inline class_cleanup cleanup_;
};

}  // namespace ZiDivu
