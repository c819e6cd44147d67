/*
 * Keeps a singly linked list of cleanup objects, newest at the head, through which each destructor
 * finds its own link to unlink.
 */
#include "motion/cleanup.h"

namespace ZiDivu {

cleanupObject* cleanupObject::first = nullptr;

cleanupObject::cleanupObject() : next_(first) { first = this; }

cleanupObject::~cleanupObject() {
  for (cleanupObject** link = &first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      return;
    }
  }
}

void cleanupObject::cleanupAll() {
  for (cleanupObject* object = first; object != nullptr; object = object->next_) {
    object->cleanup();
  }
}

}  // namespace ZiDivu
